#include "support/fake_tools.hpp"

#include <cstdlib>
#include <sys/stat.h>

namespace vantrel::notes::testing {

FakeTools::FakeTools() : bin_(dir_ / "bin"), log_(dir_ / "calls.log") {
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    std::filesystem::create_directories(bin_);
    ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) old_runtime_dir_ = runtime;
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
}

FakeTools::~FakeTools() {
    ::setenv("PATH", old_path_.c_str(), 1);
    if (old_runtime_dir_) {
        ::setenv("XDG_RUNTIME_DIR", old_runtime_dir_->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

void FakeTools::add(const std::string& name, const std::string& body) {
    const auto p = bin_ / name;
    write_bytes(p, "#!/bin/sh\n{ echo \"" + name + "\"; for a in \"$@\"; do echo \"$a\"; done; echo \"LC_ALL=$LC_ALL\"; echo --; } >> '" +
                       log_.string() + "'\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
}

void FakeTools::remove(const std::string& name) { std::filesystem::remove(bin_ / name); }

void FakeTools::only_fakes() { ::setenv("PATH", bin_.c_str(), 1); }

std::string FakeTools::calls() const { return std::filesystem::exists(log_) ? read_bytes(log_) : std::string(); }

void FakeTools::clear_calls() { std::filesystem::remove(log_); }

} // namespace vantrel::notes::testing
