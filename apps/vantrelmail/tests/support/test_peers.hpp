#pragma once
// Helpers for tests that start real servers on loopback: temporary folders, a throwaway CA,
// free ports, child processes stopped by their id, bounded waits.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel::mail::testing {

struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// CA and a server certificate for localhost, 127.0.0.1 and 127.0.0.2, made with the openssl CLI.
struct TestCa {
    std::filesystem::path ca_cert, server_cert, server_key;
};
TestCa make_test_ca(const std::filesystem::path& folder,
                    const std::string& san = "DNS:localhost,IP:127.0.0.1,IP:127.0.0.2");

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short free_port();

// Runs a program (no shell); returns its exit code, or -1.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&&) = delete;
    bool running();
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Polls `ready` until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit);

bool port_open(const std::string& host, unsigned short port);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

} // namespace vantrel::mail::testing
