/*
 * Makes, fills and removes the temporary folders of tests. TempDir calls make_temp_dir when it is
 * constructed and remove_tree when it is destroyed. The file helpers come in two kinds: read_file
 * and write_file pass over failures, while read_bytes and write_bytes throw.
 */
#include "vantrel/test/temp_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vantrel::test {

namespace fs = std::filesystem;

fs::path make_temp_dir(std::string_view prefix) {
    // The prefix "vantrel-test" gives "vantrel-test-XXXXXX"; mkdtemp needs the six X characters at
    // the end and replaces them in place.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

void remove_tree(const fs::path& path) {
    // The overloads that take an error code do not throw for file system errors, which matters
    // because a destructor calls this.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        // The iterator enters a folder only when it is incremented, so the rights added here come
        // in time for it to be read.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ec);
}

TempDir::TempDir(std::string_view prefix) : path_(make_temp_dir(prefix)) {}

TempDir::~TempDir() { remove_tree(path_); }

std::vector<std::string> TempDir::names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(path_)) out.push_back(entry.path().filename().string());
    // Folder iteration has no fixed order; sorting lets tests compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, std::string_view bytes, bool executable) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary) << bytes;
    if (executable) {
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec, ec);
    }
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    // Missing parent folders are not created here, unlike in write_file, so the open fails and the
    // check below throws.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

} // namespace vantrel::test
