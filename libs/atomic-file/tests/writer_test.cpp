#include "vantrel/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using vantrel::atomic_temp_path;
using vantrel::write_atomic;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantrel-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void put(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
    fs::path temp_of(const fs::path& target) const { return atomic_temp_path(target, ::getpid()); }
    fs::path dir;
};

TEST(AtomicTempPath, NamesTheHiddenSiblingWithTheProcessId) {
    struct Case { fs::path target; fs::path expected; };
    const Case cases[] = {
        {"/docs/a.txt", "/docs/.a.txt.4312.tmp"},
        {"notes.txt", "./.notes.txt.4312.tmp"},
        {"/docs/", "/docs/..4312.tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(atomic_temp_path(c.target, 4312), c.expected) << c.target;
}

TEST(AtomicTempPath, LongNameStillFitsTheFileSystemLimit) {
    std::string name(250, 'x');
    name += "\xC3\xA9"; // a two-byte character at the cut
    const fs::path temp = atomic_temp_path(fs::path("/d") / name, 123456);
    EXPECT_LE(temp.filename().string().size(), 255u);
    EXPECT_EQ(temp.filename().string().substr(0, 3), ".xx");
}

TEST_F(AtomicFileTest, WritesReplacesAndEmpties) {
    const fs::path target = dir / "a.txt";
    for (const std::string& bytes : {std::string("first"), std::string("second, longer\r\n"),
                                    std::string(), std::string("a\0b", 3)}) {
        ASSERT_TRUE(write_atomic(target, bytes).has_value());
        EXPECT_EQ(read(target), bytes);
        EXPECT_EQ(entries(), 1u) << "the temporary file is gone";
    }
}

TEST_F(AtomicFileTest, NameAtTheFileSystemLimitIsWritten) {
    const fs::path target = dir / std::string(255, 'n');
    put(target, "old");
    ASSERT_TRUE(write_atomic(target, std::string_view("new")).has_value());
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, ExistingTargetIsReplacedNotTruncatedInPlace) {
    const fs::path target = dir / "a.txt";
    put(target, "old");
    const fs::path alias = dir / "hardlink";
    fs::create_hard_link(target, alias);
    ASSERT_TRUE(write_atomic(target, std::string_view("new")).has_value());
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(read(alias), "old") << "the old inode was never written";
}

TEST_F(AtomicFileTest, KeepsThePermissionBitsOfTheTarget) {
    const fs::path target = dir / "secret";
    put(target, "x");
    for (mode_t mode : {0600, 0640, 0755}) {
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(write_atomic(target, std::string_view("y")).has_value());
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

TEST_F(AtomicFileTest, LeftoverTemporaryFileIsOverwritten) {
    const fs::path target = dir / "a.txt";
    put(temp_of(target), "leftover from a crash, quite long");
    ASSERT_TRUE(write_atomic(target, std::string_view("ok")).has_value());
    EXPECT_EQ(read(target), "ok");
    EXPECT_FALSE(fs::exists(temp_of(target)));
}

TEST_F(AtomicFileTest, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
    const fs::path target = dir / "a.txt";
    const fs::path victim = dir / "victim";
    put(victim, "precious");
    fs::create_symlink(victim, temp_of(target));
    ASSERT_TRUE(write_atomic(target, std::string_view("ok")).has_value());
    EXPECT_EQ(read(victim), "precious");
    EXPECT_EQ(read(target), "ok");
    EXPECT_FALSE(fs::is_symlink(target));
}

TEST_F(AtomicFileTest, FailuresKeepTheOldFileAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> prepare; // returns the target
        int expected_errno;
    };
    const Case cases[] = {
        {"missing folder", [](const fs::path& d) { return d / "no-such" / "a.txt"; }, ENOENT},
        {"target is a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             put(d / "sub" / "inside", "keep");
             return d / "sub";
         },
         EISDIR},
    };
    for (const auto& c : cases) {
        const fs::path target = c.prepare(dir);
        const std::size_t before = entries();
        auto r = write_atomic(target, std::string_view("new"));
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().value(), c.expected_errno) << c.what;
        EXPECT_EQ(entries(), before) << c.what << ": the temporary file is removed";
        EXPECT_FALSE(vantrel::io_error_text(r.error()).empty());
    }
    EXPECT_EQ(read(dir / "sub" / "inside"), "keep");
}

// A write that fails half-way (here: a file-size limit standing in for a full disk) keeps the
// old file and removes the partly written temporary file. Run in a child so that the limit
// touches nothing else.
TEST_F(AtomicFileTest, WriteFailingHalfWayKeepsTheOldFile) {
    const fs::path target = dir / "a.txt";
    put(target, "old contents");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        auto r = write_atomic(target, std::string(100'000, 'z'));
        ::_exit(!r.has_value() && r.error().value() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reports the file-size error";
    EXPECT_EQ(read(target), "old contents");
    EXPECT_EQ(entries(), 1u) << "the temporary file is removed";
}

TEST_F(AtomicFileTest, ReadOnlyFolderFailsWithTheOldFileWhole) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    const fs::path target = dir / "a.txt";
    put(target, "old");
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    auto r = write_atomic(target, std::string_view("new"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().value(), EACCES);
    EXPECT_EQ(read(target), "old");
}

TEST_F(AtomicFileTest, BareFileNameGoesThroughTheCurrentFolder) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    auto r = write_atomic("notes.txt", std::string_view("hello"));
    fs::current_path(cwd);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(read(dir / "notes.txt"), "hello");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, ErrorTextCarriesTheSystemMessageAndNumber) {
    EXPECT_EQ(vantrel::io_error_text(std::error_code(ENOENT, std::system_category())),
              "No such file or directory (os error 2)");
}

} // namespace
