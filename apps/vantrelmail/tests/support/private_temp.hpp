#pragma once
// Points the user's private temporary folder (XDG_RUNTIME_DIR) at a new 0700 test folder for one
// scope.
#include <vantrel/test/scoped_env.hpp>

#include <filesystem>
#include <sys/stat.h>

namespace vantrel::test {

class PrivateTemp {
public:
    explicit PrivateTemp(const std::filesystem::path& dir) : dir_(make(dir)), env_("XDG_RUNTIME_DIR", dir_.string()) {}
    const std::filesystem::path& path() const { return dir_; }

private:
    static std::filesystem::path make(const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
        return dir;
    }
    std::filesystem::path dir_;
    ScopedEnv env_;
};

} // namespace vantrel::test
