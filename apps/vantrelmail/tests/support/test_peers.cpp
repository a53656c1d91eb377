/*
 * Runs helper programs for tests and prepares the certificates, ports and folders they use.
 * spawn() starts the process both for run_program(), which waits for the end and collects the
 * output, and for ChildProcess, which leaves it in the background until stop(). make_test_ca() is
 * a chain of openssl runs through run_program(), and wait_until() is the polling loop that stop()
 * relies on.
 */
#include "support/test_peers.hpp"

#include "vantrel/test/temp_dir.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; spawn() passes it on so that children inherit the
// environment.
extern char** environ;

namespace vantrel::mail::testing {

TempFolder::TempFolder() : path(vantrel::test::make_temp_dir("vantrel-mail")) {}
TempFolder::~TempFolder() { vantrel::test::remove_tree(path); }

std::string read_text(const std::filesystem::path& path) { return vantrel::test::read_file(path); }
void write_text(const std::filesystem::path& path, const std::string& text) { vantrel::test::write_file(path, text); }

namespace {
// Returns the child's id, or -1 when it could not be started. A negative out_fd leaves the child
// writing to the test's own output.
pid_t spawn(const std::vector<std::string>& argv, int out_fd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that asks for input gets end of file instead of hanging on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        // The duplicates do not inherit close-on-exec, so 1 and 2 stay open in the child although
        // out_fd itself closes.
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
} // namespace

// Returns the exit code, or -1 when the program could not start or was ended by a signal. `output`
// receives stdout and stderr mixed together.
int run_program(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = spawn(argv, fds[1]);
    // While the parent held this end open, the read below would never see end of file.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // Bounded: a helper that hangs is killed after a minute.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // Recomputed on each round so the minute covers the whole run: after 45 s, poll waits at
        // most 15 s more.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            if (pid > 0) kill(pid, SIGKILL);
            break;
        }
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (output) *output = text;
    if (pid < 0) return -1;
    int status = 0;
    // Reaps the child, also after a kill, so no zombie is left.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestCa make_test_ca(const std::filesystem::path& folder, const std::string& san) {
    TestCa ca{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    auto ca_key = (folder / "ca.key").string();
    auto csr = (folder / "server.csr").string();
    auto ext = folder / "san.ext";
    // The extensions are given at signing time, since the signing request made below carries none.
    write_text(ext, "subjectAltName=" + san + "\n"
                    "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // The order matters: first the CA, then the server's key and request, then the certificate
    // that the CA signs from that request.
    std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca.ca_cert.string(),
         "-days", "2", "-subj", "/CN=Vantrel Test CA"},
        {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", ca.server_key.string(), "-out", csr, "-subj",
         "/CN=localhost"},
        {"openssl", "x509", "-req", "-in", csr, "-CA", ca.ca_cert.string(), "-CAkey", ca_key, "-CAcreateserial",
         "-out", ca.server_cert.string(), "-days", "2", "-extfile", ext.string()},
    };
    for (const auto& step : steps) {
        std::string out;
        if (run_program(step, &out) != 0) throw std::runtime_error("openssl failed: " + out);
    }
    // Makes the key 0644, so a server running as another user can read it.
    std::filesystem::permissions(ca.server_key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                    std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    return ca;
}

unsigned short free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname() then reports. The socket is
    // closed before returning, so the number is not reserved for the caller.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

bool port_open(const std::string& host, unsigned short port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check counts a condition that came true during the final sleep, and gives a zero
    // limit one try.
    return ready();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    int fd = -1;
    if (!log.empty()) fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = spawn(argv, fd);
    // The child has its own copies by now.
    if (fd >= 0) close(fd);
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // Zero means the child is still running; any other result means there is nothing left to wait
    // for.
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1; // reaped: never signal a recycled id
    return false;
}

void ChildProcess::stop() {
    // Makes a second stop() harmless, and keeps -1 away from kill(), which would signal every
    // process it may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // The condition itself reaps the child, so once it holds the id must not be signalled again.
    bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) != 0; }, std::chrono::milliseconds(5000));
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

} // namespace vantrel::mail::testing
