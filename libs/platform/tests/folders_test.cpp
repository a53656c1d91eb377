/*
 * Checks how the per-user folders are chosen and created by steering the calls through
 * XDG_CONFIG_HOME, HOME and XDG_RUNTIME_DIR. A scoped helper replaces these variables, so each
 * case sees its own values and the old ones come back afterwards. The tests that touch the disk
 * work in a fresh mkdtemp folder under /tmp, read the permission bits back with stat or lstat, and
 * remove the folder as their last step.
 */
#include "vantrel/folders.hpp"

#include <gtest/gtest.h>
#include "vantrel/test/scoped_env.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using EnvVar = vantrel::test::ScopedEnv;

TEST(RoamingAppData, XdgConfigHomeThenHome) {
    struct Case { const char* xdg; const char* home; std::optional<fs::path> expected; };
    // An empty or relative XDG_CONFIG_HOME counts as unset, so the last three rows all fall back
    // to HOME: "relative/dir" with "/home/u" gives "/home/u/.config".
    const Case cases[] = {
        {"/x/config", "/home/u", fs::path("/x/config")},
        {nullptr, "/home/u", fs::path("/home/u/.config")},
        {"", "/home/u", fs::path("/home/u/.config")},
        {"relative/dir", "/home/u", fs::path("/home/u/.config")},
    };
    for (const auto& c : cases) {
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        // The value may be null, which must not be streamed as a C string.
        EXPECT_EQ(vantrel::roaming_app_data_dir(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(CreatePrivateDirs, CreatesMissingFoldersOwnerOnly) {
    // mkdtemp writes the real name over the six X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/vantrel-folders-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path base = tmpl;
    // Neither level exists yet, so one call has to create both.
    const fs::path deep = base / "a" / "b";
    ASSERT_TRUE(vantrel::create_private_dirs(deep).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(vantrel::create_private_dirs(deep).has_value()) << "existing folders are fine";
    // The temporary stream closes at the end of the statement, so the file is there when the next
    // call meets it.
    std::ofstream(base / "file") << "x";
    EXPECT_FALSE(vantrel::create_private_dirs(base / "file").has_value());
    fs::remove_all(base);
}

TEST(UserTempDir, IsPrivateAndRefusesAnOpenRuntimeFolder) {
    char tmpl[] = "/tmp/vantrel-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    {
        ::chmod(tmpl, 0700);
        EnvVar rt("XDG_RUNTIME_DIR", tmpl);
        auto dir = vantrel::user_temp_dir();
        ASSERT_TRUE(dir.has_value()) << dir.error();
        EXPECT_EQ(*dir, fs::path(tmpl));
    }
    {
        ::chmod(tmpl, 0777);
        EnvVar rt("XDG_RUNTIME_DIR", tmpl);
        auto dir = vantrel::user_temp_dir();
        ASSERT_TRUE(dir.has_value()) << dir.error();
        EXPECT_NE(*dir, fs::path(tmpl)) << "an open folder is not used";
        struct stat st {};
        // lstat does not follow links, so the check below proves that the replacement is a folder
        // itself.
        ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    fs::remove_all(tmpl);
}

TEST(UserTempSubdir, CreatedPrivateAndNeverAPlantedLink) {
    char tmpl[] = "/tmp/vantrel-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    ::chmod(tmpl, 0700);
    const fs::path runtime = tmpl;
    EnvVar rt("XDG_RUNTIME_DIR", tmpl);

    auto made = vantrel::user_temp_subdir("vantrelmail-open");
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(*made, runtime / "vantrelmail-open");
    struct stat st {};
    ASSERT_EQ(::lstat(made->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(vantrel::user_temp_subdir("vantrelmail-open").has_value()) << "an existing one is reused";

    fs::create_directory(runtime / "elsewhere");
    ::chmod((runtime / "elsewhere").c_str(), 0700);
    // The target has mode 0700 and would pass a check of permissions alone; only looking at the
    // link itself can refuse it.
    fs::create_directory_symlink(runtime / "elsewhere", runtime / "linked");
    EXPECT_FALSE(vantrel::user_temp_subdir("linked").has_value()) << "a link is refused, even to a private folder";
    std::ofstream(runtime / "plain") << "x";
    EXPECT_FALSE(vantrel::user_temp_subdir("plain").has_value());
    fs::create_directory(runtime / "open");
    ::chmod((runtime / "open").c_str(), 0755);
    EXPECT_FALSE(vantrel::user_temp_subdir("open").has_value());
    fs::remove_all(runtime);
}

} // namespace
