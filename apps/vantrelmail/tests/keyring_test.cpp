// The password store against a real Secret Service: a private session bus (dbus-run-session)
// with an unlocked keyring daemon in a throwaway home, both started and ended here.
#include "passwords/password_store.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include "vantrel/test/scoped_env.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

// POSIX leaves this declaration to the program. spawn() hands it to its children, so a variable
// set with setenv before the call reaches them.
extern char** environ;

using namespace vantrel::mail;
using vantrel::test::TempDir;

namespace {

// Splits one test binary into two halves: KeyringChild skips when this is not set and the outer
// test skips when it is, so the inner run does not start a further session.
constexpr const char* child_flag = "VANTREL_KEYRING_TEST_CHILD";
// Names the file in which the inner run leaves its outcome. A skipped test also exits with 0, so
// the exit code alone could not tell a skip from a pass.
constexpr const char* result_env = "VANTREL_KEYRING_TEST_RESULT";

// An unset PATH is read as an empty one, which gives false, and empty entries are passed over.
bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && ::access((std::filesystem::path(d) / program).c_str(), X_OK) == 0) return true;
    return false;
}

// The argv pointers refer to the strings in args, which outlive the call. With the default
// stdin_fd of -1 the child keeps this process's input. The caller has to wait for the returned id;
// -1 means that nothing was started.
pid_t spawn(const std::vector<std::string>& args, int stdin_fd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not inherit close-on-exec, so it stays open in the child
    // although the pipe itself was made with O_CLOEXEC.
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    pid_t pid = -1;
    // posix_spawnp returns an error number and may leave pid undefined on failure, so pid is set
    // back to -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a child up to a deadline; kills it (by its id) when the deadline passes.
int wait_bounded(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG the result is 0 only while the child still runs; its id or an error ends the
    // loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Death by a signal gives -1 just like a timeout, so a value of 0 or more is a real exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks the bus itself, with a limit of one second. A failed call counts as "no owner", which lets
// the polling in SetUp go on.
bool name_has_owner(GDBusConnection* bus, const char* name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    if (!reply) {
        if (error) g_error_free(error);
        return false;
    }
    // GLib writes a gboolean, which is an int, so a bool would be too small to receive it.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// Without the variable nothing is written. Opening the file truncates it, so the last call is the
// one that counts.
void write_result(const std::string& text) {
    if (const char* path = std::getenv(result_env)) std::ofstream(path) << text;
}

// Runs inside the private session bus.
class KeyringChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(child_flag)) GTEST_SKIP() << "runs only inside its own session bus";
        for (const char* sub : {"home", "data", "config", "cache", "runtime"}) {
            std::filesystem::create_directories(home / sub);
            std::filesystem::permissions(home / sub, std::filesystem::perms::owner_all);
        }
        ::setenv("HOME", (home / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0); // the daemon must see the end of the password
        // The HOME and XDG variables must be set before this call, because the daemon takes its
        // environment at the moment it is started.
        daemon = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, fds[0]);
        ::close(fds[0]);
        const std::string password = "throwaway-unlock-password";
        (void)!::write(fds[1], password.data(), password.size());
        ::close(fds[1]);
        if (daemon < 0) return skip("gnome-keyring-daemon could not be started");
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return skip("no session bus");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool ready = false;
        while (!(ready = name_has_owner(bus, "org.freedesktop.secrets")) && std::chrono::steady_clock::now() < deadline &&
               ::waitpid(daemon, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g_object_unref(bus);
        if (!ready) return skip("the keyring daemon did not come up on the session bus");
    }
    void TearDown() override {
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            if (wait_bounded(daemon, std::chrono::seconds(5)) < 0) ::kill(daemon, SIGKILL);
        }
    }
    // The reason goes to the file first, as the outer test reads it there. GTEST_SKIP leaves only
    // this helper, so SetUp has to write "return skip(...)" to stop as well.
    void skip(const std::string& why) {
        write_result("skipped: " + why);
        GTEST_SKIP() << why;
    }
    // Destroyed with the fixture object, after TearDown has stopped the daemon that keeps its data
    // in here.
    TempDir home;
    pid_t daemon = -1;
};

TEST_F(KeyringChild, PasswordsLiveInTheSecretService) {
    PasswordStore store(home / "mail", true, vantrel::secret_service_backend());
    const std::string id = "acct-1766300000000000000";
    // Blanks at both ends and a letter outside ASCII show that the password comes back byte for
    // byte, neither trimmed nor re-encoded.
    const std::string password = "  s\u00E9cret with spaces  ";
    std::filesystem::create_directories(home / "mail" / "secrets");
    std::ofstream(home / "mail" / "secrets" / (id + ".key")) << "old plain";
    ASSERT_TRUE(store.set(id, password));
    EXPECT_FALSE(std::filesystem::exists(home / "mail" / "secrets" / (id + ".key"))); // the old file is gone
    EXPECT_EQ(store.get(id), password);
    // A fresh backend reads the same entry from the daemon.
    EXPECT_EQ(PasswordStore(home / "other", true, vantrel::secret_service_backend()).get(id), password);
    ASSERT_TRUE(store.set(id, "second"));
    EXPECT_EQ(store.get(id), std::optional<std::string>("second"));
    // Too long for a credential entry: the protected file takes it.
    const std::string long_password(1281, 'p');
    ASSERT_TRUE(store.set("acct-2", long_password));
    EXPECT_TRUE(std::filesystem::exists(home / "mail" / "secrets" / "acct-2.key"));
    EXPECT_EQ(store.get("acct-2"), long_password);
    store.remove(id);
    EXPECT_EQ(store.get(id), std::nullopt);
    store.remove(id); // removing again is silent
    // A failed ASSERT returns before this line, but a failed EXPECT does not, so the outer test
    // checks the exit code as well as this text.
    write_result("passed");
}

TEST(Keyring, RealSecretServiceInAPrivateSession) {
    if (std::getenv(child_flag)) GTEST_SKIP() << "the outer half";
    if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon"))
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    TempDir dir;
    const auto result = dir / "result";
    // readlink adds no terminator. The buffer is zeroed and its last byte held back, so the path
    // ends in a NUL.
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // The child has its own copy of the environment once spawn returns, so both variables need to
    // exist only inside this lambda.
    const pid_t pid = [&] {
        const vantrel::test::ScopedEnv flag(child_flag, "1");
        const vantrel::test::ScopedEnv result_path(result_env, result.string());
        return spawn({"dbus-run-session", "--", self, "--gtest_filter=KeyringChild.*"});
    }();
    ASSERT_GT(pid, 0);
    const int code = wait_bounded(pid, std::chrono::seconds(90));
    std::ifstream in(result);
    std::string text;
    // If the child ended before writing a result, text stays empty and the last check fails.
    std::getline(in, text);
    if (text.starts_with("skipped: ")) GTEST_SKIP() << text;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "passed");
}

} // namespace
