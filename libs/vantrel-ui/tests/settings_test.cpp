/*
 * Checks where the suite keeps its settings and how it finds its home program. The folder tests
 * point XDG_CONFIG_HOME into a temporary folder, so the user's real settings stay out of play. The
 * search is tested in stages: building the candidate list from the environment folder and the
 * program's own folder, picking the first candidate that is a file, reading VANTREL_MODULE_DIR,
 * and last home_exe, which joins them. That last test depends on what lies beside the test program
 * and skips itself if a home program is there.
 */
#include "vantrel/settings.hpp"

#include <gtest/gtest.h>

#include "vantrel/test/scoped_env.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

#include "vantrel/brand.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A private temporary folder removed at the end of the test.
class TempDir {
public:
    // mkdtemp fills in the X's inside the string's own buffer, so the string is stored after the
    // call. On failure path_ stays empty.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-ui-settings-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor. A copied
    // TempDir would remove the same folder a second time, so the tests hold it as a plain local.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Makes the parent folders too. The file gets no execute bit, which the searches below do not ask
// for: being a regular file is enough.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
}

using vantrel::test::ScopedEnv;

TEST(Settings, ConfigDirIsRoamingFolderWithBrandId) {
    TempDir tmp;
    // The parent folder does not exist either, so the test shows that config_dir works from the
    // variable alone and leaves the disk untouched.
    ScopedEnv xdg("XDG_CONFIG_HOME", (tmp.path() / "missing-config").c_str());
    auto dir = config_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, tmp.path() / "missing-config" / "vantrelsuites");
    EXPECT_EQ(dir->filename(), brand().product.id);
    EXPECT_FALSE(fs::exists(*dir)) << "computing the folder must not create it";
}

TEST(Settings, EnsureConfigDirCreatesItPrivately) {
    TempDir tmp;
    ScopedEnv xdg("XDG_CONFIG_HOME", (tmp.path() / "cfg").c_str());
    auto dir = ensure_config_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, tmp.path() / "cfg" / "vantrelsuites");
    EXPECT_TRUE(fs::is_directory(*dir));
    // The mask keeps the nine read, write and execute bits, so a set-group-ID bit inherited from
    // the parent folder does not matter. What is left must be 0700.
    EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // The second call finds the folder made by the first and must succeed as well.
    EXPECT_TRUE(ensure_config_dir()) << "an existing folder is fine";
}

TEST(Settings, CandidatesKeepOrderOfPresentFolders) {
    const fs::path name = home_exe_file_name();
    EXPECT_EQ(name, "vantrelsuites");
    struct Case {
        const char* name;
        std::optional<fs::path> env, own;
        std::vector<fs::path> want;
    };
    // The environment folder comes before the program's own one, and an absent folder adds no
    // entry instead of an empty path.
    const std::vector<Case> cases = {
        {"both", fs::path("/env"), fs::path("/own"), {"/env/vantrelsuites", "/own/vantrelsuites"}},
        {"environment only", fs::path("/env"), std::nullopt, {"/env/vantrelsuites"}},
        {"own only", std::nullopt, fs::path("/own"), {"/own/vantrelsuites"}},
        {"none", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(home_exe_candidates(c.env, c.own, name), c.want);
    }
}

TEST(Settings, BundleCandidateNeedsThreeAncestors) {
    struct Case {
        fs::path own;
        std::optional<fs::path> bundle;
    };
    // The bundle is looked for three folders above the program's own: from /x/M.app/Contents/MacOS
    // that is /x, and from /a/b/c it is the root. /a/b has just two ancestors, so no bundle
    // candidate is added.
    const std::vector<Case> cases = {
        {"/x/M.app/Contents/MacOS", fs::path("/x/VantrelSuites.app/Contents/MacOS/vantrelsuites")},
        {"/a/b/c", fs::path("/VantrelSuites.app/Contents/MacOS/vantrelsuites")},
        {"/a/b", std::nullopt},
        {"/a", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own.string());
        auto list = home_exe_search_list(std::nullopt, c.own);
        // The program's own folder stays first; the bundle is a later resort.
        std::vector<fs::path> want{c.own / "vantrelsuites"};
        if (c.bundle) want.push_back(*c.bundle);
        EXPECT_EQ(list, want);
    }
    // Without an own folder there is nothing to climb from, so the environment candidate stands
    // alone.
    EXPECT_EQ(home_exe_search_list(fs::path("/env"), std::nullopt), std::vector<fs::path>{"/env/vantrelsuites"});
}

TEST(Settings, FirstExistingFileSkipsWhatIsNoFile) {
    TempDir tmp;
    const fs::path& t = tmp.path();
    touch(t / "file");
    fs::create_directories(t / "folder");
    fs::create_symlink(t / "file", t / "link-to-file");
    fs::create_symlink(t / "nowhere", t / "broken-link");
    fs::create_directories(t / "real");
    fs::create_directory_symlink(t / "real", t / "linked-dir");
    touch(t / "real" / "inside");
    // A relative link target is resolved from the folder that holds the link, so this points at t
    // / "link-to-file".
    fs::create_symlink("link-to-file", t / "link-to-link");
    fs::create_symlink("folder", t / "link-to-folder");
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", t / "link-to-fifo");

    struct Case {
        const char* name;
        std::vector<fs::path> candidates;
        std::optional<fs::path> want;
    };
    // A plain existence test would accept the folder and the pipe, so the type behind the links
    // has to be checked. The result is the candidate as it was given, not the link's target.
    const std::vector<Case> cases = {
        {"file", {t / "file"}, t / "file"},
        {"missing falls through", {t / "missing", t / "file"}, t / "file"},
        {"folder skipped", {t / "folder", t / "file"}, t / "file"},
        // A program installed as a link (a packaged layout, a version switch) is found by the link.
        {"link to a file", {t / "link-to-file"}, t / "link-to-file"},
        {"chain of links to a file", {t / "link-to-link"}, t / "link-to-link"},
        {"link to a folder skipped", {t / "link-to-folder", t / "file"}, t / "file"},
        {"only a regular file counts", {t / "fifo", t / "link-to-fifo", t / "file"}, t / "file"},
        {"broken link skipped", {t / "broken-link", t / "file"}, t / "file"},
        {"file under a linked folder", {t / "linked-dir" / "inside"}, t / "linked-dir" / "inside"},
        {"none", {t / "missing"}, std::nullopt},
        {"empty list", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_existing_file(c.candidates), c.want);
    }
}

TEST(Settings, ModuleDirFromEnvironment) {
    struct Case {
        const char* value;
        std::optional<fs::path> want;
    };
    // Relative values are refused, as they would depend on the current folder; unset and empty
    // both mean no folder.
    const std::vector<Case> cases = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"relative/dir", std::nullopt},
        {".", std::nullopt},
        {"/opt/vantrel", fs::path("/opt/vantrel")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env("VANTREL_MODULE_DIR", c.value);
        EXPECT_EQ(module_dir_from_env(), c.want);
    }
}

// The real locator: the environment folder wins over the file beside this test program, a folder
// without the file falls through, and a folder named like the program does not count.
TEST(Settings, HomeExeSearchOrder) {
    auto own = own_exe_dir();
    ASSERT_TRUE(own);
    const fs::path beside = *own / home_exe_file_name();
    // symlink_status does not follow links, so even a broken link of that name skips the test. The
    // cases below that expect nothing rely on this place being empty.
    if (fs::exists(fs::symlink_status(beside))) GTEST_SKIP() << "a home program already sits beside the tests";

    TempDir env_with, env_without;
    touch(env_with.path() / "vantrelsuites");
    fs::create_directories(env_without.path() / "vantrelsuites"); // a folder, not the program

    {
        ScopedEnv env("VANTREL_MODULE_DIR", env_with.path().c_str());
        EXPECT_EQ(home_exe(), env_with.path() / "vantrelsuites");
    }
    {
        ScopedEnv env("VANTREL_MODULE_DIR", env_without.path().c_str());
        EXPECT_EQ(home_exe(), std::nullopt);
        // The fall-through is repeated with env_with in the role of the own folder, since the real
        // one holds no program to fall through to.
        EXPECT_EQ(first_existing_file(home_exe_candidates(env_without.path(), env_with.path(), "vantrelsuites")),
                  env_with.path() / "vantrelsuites");
    }
    {
        ScopedEnv env("VANTREL_MODULE_DIR", "");
        EXPECT_EQ(home_exe(), std::nullopt);
    }
}

} // namespace
} // namespace vantrel
