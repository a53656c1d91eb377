#pragma once
// A private temporary folder for one test, removed with everything in it afterwards, and plain
// file reads and writes for test data.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

// A new folder made by mkdtemp under the system's temporary folder; throws if none can be made.
std::filesystem::path make_temp_dir(std::string_view prefix = "vantrel-test");

// Removes the folder and everything in it, first making folders a test made unwritable
// removable again. Errors are ignored.
void remove_tree(const std::filesystem::path& path);

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "vantrel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read (a file not written yet reads as empty).
std::string read_file(const std::filesystem::path& path);
// Writes the bytes, creating missing folders; `executable` sets mode 0755. Failures are silent.
void write_file(const std::filesystem::path& path, std::string_view bytes, bool executable = false);

// As read_file and write_file, but a file that cannot be read or written throws.
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace vantrel::test
