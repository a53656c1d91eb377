#include "vantrel/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~EnvVar() { if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_); }
private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(RoamingAppData, XdgConfigHomeThenHome) {
    struct Case { const char* xdg; const char* home; std::optional<fs::path> expected; };
    const Case cases[] = {
        {"/x/config", "/home/u", fs::path("/x/config")},
        {nullptr, "/home/u", fs::path("/home/u/.config")},
        {"", "/home/u", fs::path("/home/u/.config")},
        {"relative/dir", "/home/u", fs::path("/home/u/.config")},
    };
    for (const auto& c : cases) {
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(vantrel::roaming_app_data_dir(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(CreatePrivateDirs, CreatesMissingFoldersOwnerOnly) {
    char tmpl[] = "/tmp/vantrel-folders-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path base = tmpl;
    const fs::path deep = base / "a" / "b";
    ASSERT_TRUE(vantrel::create_private_dirs(deep).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(vantrel::create_private_dirs(deep).has_value()) << "existing folders are fine";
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
        ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    fs::remove_all(tmpl);
}

} // namespace
