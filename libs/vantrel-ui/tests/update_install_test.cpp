/*
 * Covers two checks made around installing an update: which modules of the suite are running in
 * other processes, and whether a downloaded installer may be used. Both run on made-up input, a
 * list of process ids and names for the first and a three-byte file with a hand-built manifest for
 * the second.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "vantrel/update/config.hpp"
#include "vantrel/update/install.hpp"

namespace fs = std::filesystem;
using namespace vantrel::update;
using vantrel::RunningProgram;

namespace {

TEST(SuitePrograms, ModulesRunningElsewhereInModuleOrder) {
    const auto names = vantrel::fallback_brand().modules;
    struct Case { const char* name; std::vector<RunningProgram> running; std::vector<std::string> found; };
    // Process names match in lower case only, while the result carries the module's own spelling.
    // The own process is skipped by its id, 100 here, not by its name, so a second vantrelmail
    // with id 12 still counts.
    const Case cases[] = {
        {"notes editor", {{10, "bash"}, {11, "vantrelnotes"}}, {"VantrelNotes"}},
        {"home program is not a module", {{10, "vantrelsuites"}}, {}},
        {"own process skipped, a later one counts", {{100, "vantrelmail"}, {12, "vantrelmail"}}, {"VantrelMail"}},
        {"only the own process", {{100, "vantrelmail"}}, {}},
        {"case matters", {{10, "VantrelNotes"}, {11, "vantrelnotes.exe"}}, {}},
        {"module order, each once", {{5, "vantrelmail"}, {6, "vantrelsticky"}, {7, "vantreldocs"}, {8, "vantrelmail"}},
         {"VantrelDocs", "VantrelSticky", "VantrelMail"}},
    };
    for (const auto& c : cases) EXPECT_EQ(suite_programs_in(c.running, 100, names), c.found) << c.name;
}

// The hand-off never starts for a release that is not newer or a file that does not match.
TEST(InstallUpdate, RefusedUnlessNewerAndIntact) {
    std::string pattern = (fs::temp_directory_path() / "vantrel-install-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path installer = fs::path(pattern) / "setup.bin";
    std::ofstream(installer) << "abc";
    // The SHA-256 of the three bytes written above. With size 3 it describes the file exactly, so
    // the two version cases can fail only on the version.
    const std::string abc_sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    struct Case { const char* name; std::string version; std::string sha; std::uint64_t size; std::string text; };
    const Case cases[] = {
        {"equal version", "0.2.2", abc_sha, 3, "release 0.2.2 isn't newer than 0.2.2"},
        {"older version", "0.1", abc_sha, 3, "release 0.1 isn't newer than 0.2.2"},
        {"changed file", "0.3.0", std::string(64, '0'), 3, "the downloaded installer no longer matches the signed release"},
        {"other size", "0.3.0", abc_sha, 4, "the downloaded installer no longer matches the signed release"},
    };
    for (const auto& c : cases) {
        Manifest m{"vantrelsuites", c.version, "", "", {}};
        // Filed under the platform the test is built for, so that the entry is found and the
        // digest and size are what decide.
        m.files[std::string(platform_key)] = UpdateFile{"https://h/setup.bin", c.sha, c.size};
        EXPECT_EQ(install_update(m, installer, false), std::unexpected(c.text)) << c.name;
    }
    fs::remove_all(pattern);
}

} // namespace
