#pragma once
// Fake command-line tools first in PATH for one test; each run appends its name, its
// arguments (one a line), its LC_ALL and "--" to a log file. The user's temporary folder
// (XDG_RUNTIME_DIR) is the tools' own folder meanwhile.
#include "support/temp_dir.hpp"
#include "vantrel/test/scoped_env.hpp"

#include <string>

namespace vantrel::notes::testing {

class FakeTools {
public:
    FakeTools();
    ~FakeTools();
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    // A tool whose shell body runs after its call is logged.
    void add(const std::string& name, const std::string& body);
    void remove(const std::string& name);
    // PATH holds only the fake tools' folder.
    void only_fakes();
    std::string calls() const;
    void clear_calls();
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    TempDir dir_;
    std::filesystem::path bin_, log_;
    vantrel::test::ScopedEnv path_, runtime_dir_;
};

} // namespace vantrel::notes::testing
