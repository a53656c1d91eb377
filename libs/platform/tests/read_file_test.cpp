// Whole-file reads: the bytes as they are, the system's error, and the size limit.
#include "vantrel/read_file.hpp"
#include "vantrel/test/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using vantrel::read_file_bytes;
using vantrel::test::TempDir;
using vantrel::test::write_file;

TEST(ReadFileBytes, BytesErrorsAndTheLimit) {
    TempDir dir;
    const std::string big(200000, 'x'); // several reads of the buffer
    write_file(dir / "empty", "");
    write_file(dir / "binary", "a\0\xFF\r\n"s);
    write_file(dir / "big", big);
    EXPECT_EQ(read_file_bytes(dir / "empty").value(), "");
    EXPECT_EQ(read_file_bytes(dir / "binary").value(), "a\0\xFF\r\n"s);
    EXPECT_EQ(read_file_bytes(dir / "big").value(), big);
    EXPECT_EQ(read_file_bytes(dir / "big", big.size()).value(), big);
    EXPECT_EQ(read_file_bytes(dir / "big", big.size() - 1).error(), std::errc::file_too_large);
    EXPECT_EQ(read_file_bytes(dir / "missing").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file_bytes(dir.path()).error(), std::errc::is_a_directory);
}

} // namespace
