#pragma once
// Points the user's private temporary folder (XDG_RUNTIME_DIR) at a test folder for one scope.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace vantrel::test {

class PrivateTemp {
public:
    explicit PrivateTemp(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        ::chmod(dir_.c_str(), 0700);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    ~PrivateTemp() {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::optional<std::string> old_;
};

} // namespace vantrel::test
