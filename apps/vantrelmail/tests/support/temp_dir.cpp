/*
 * Creates a uniquely named folder under the system's temporary directory and deletes it with its
 * contents on destruction.
 */
#include "support/temp_dir.hpp"

#include <stdexcept>
#include <unistd.h>

namespace vantrel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrelmail-test-XXXXXX").string();
    // mkdtemp replaces the X's inside `pattern` itself, so the real name exists only after this
    // call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors land here unread, since an exception leaving a destructor would end the process.
    std::error_code ec;
    // Folders a test made unwritable must become removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

} // namespace vantrel::test
