#pragma once
// A private temporary folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::home::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
// Writes the bytes, creating missing folders; `executable` sets mode 0755.
void write_file(const std::filesystem::path& path, std::string_view bytes, bool executable = false);

} // namespace vantrel::home::testing
