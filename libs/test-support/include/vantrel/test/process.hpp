#pragma once
// Child processes for tests: started with an argument vector and an environment of the test's
// choosing (no shell), waited for with a time limit, and stopped by their process id.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace vantrel::test {

// Where a child's output goes. An empty path keeps the test's own descriptor; the same path for
// both sends them through one descriptor, in order.
struct Stdio {
    std::filesystem::path out;
    std::filesystem::path err;
    bool append = false;
};

// A started program, killed by its id if the test leaves it running.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Starts argv[0] (searched in PATH) with exactly `env`; stdin is /dev/null; `fd3`, if given,
    // becomes the child's descriptor 3.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Stdio& stdio = {},
               int fd3 = -1);
    // The exit status (128 + signal when killed) once the process ended within the time; none otherwise.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    // Asks the process to end (SIGTERM).
    void terminate();
    // Asks it to end and waits a little; kills it if it will not.
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end; its exit code, or -1 when it did not start or end in time.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Stdio& stdio = {},
        std::chrono::milliseconds limit = std::chrono::seconds(30));

// Whether an executable of that name is in PATH.
bool on_path(std::string_view name);

// "PATH=..." of the test's own environment, for children that need nothing else.
std::string path_variable();

// Polls `check` until it holds or `limit` passes; a last look after the time is up.
template <typename Check>
bool eventually(std::chrono::milliseconds limit, Check&& check) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check();
}

} // namespace vantrel::test
