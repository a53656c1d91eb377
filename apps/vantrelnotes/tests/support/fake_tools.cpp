/*
 * Writes shell scripts into a bin folder that PATH names first, so a program looked up by name
 * resolves to its script. All scripts of one object append to the same log.
 */
#include "support/fake_tools.hpp"

#include <cstdlib>
#include <sys/stat.h>

namespace vantrel::notes::testing {

namespace {

std::string path_with_first(const std::filesystem::path& folder) {
    const char* path = std::getenv("PATH");
    return folder.string() + ":" + (path ? path : "");
}

} // namespace

FakeTools::FakeTools()
    : bin_(dir_ / "bin"), log_(dir_ / "calls.log"), path_("PATH", path_with_first(bin_)),
      runtime_dir_("XDG_RUNTIME_DIR", dir_.path().string()) {
    std::filesystem::create_directories(bin_);
}

FakeTools::~FakeTools() = default;

void FakeTools::add(const std::string& name, const std::string& body) {
    const auto p = bin_ / name;
    // The braces send the whole block through one redirection. The body comes after it, so a tool
    // that ends with exit 1 is still logged.
    write_bytes(p, "#!/bin/sh\n{ echo \"" + name + "\"; for a in \"$@\"; do echo \"$a\"; done; echo \"LC_ALL=$LC_ALL\"; echo --; } >> '" +
                       log_.string() + "'\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
}

void FakeTools::remove(const std::string& name) { std::filesystem::remove(bin_ / name); }

// The scripts still start, because their first line gives the full path of /bin/sh.
void FakeTools::only_fakes() { ::setenv("PATH", bin_.c_str(), 1); }

// The log doesn't exist until a tool has run, and read_bytes would throw.
std::string FakeTools::calls() const { return std::filesystem::exists(log_) ? read_bytes(log_) : std::string(); }

void FakeTools::clear_calls() { std::filesystem::remove(log_); }

} // namespace vantrel::notes::testing
