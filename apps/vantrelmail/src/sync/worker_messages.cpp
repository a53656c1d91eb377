/*
 * Names worker threads and ends them from the owner's side, through the command queue and the
 * shared flags cancel, done and forget. Releasing a handle sends Stop and doesn't wait for a busy
 * thread; the exit path also raises cancel and polls done until a deadline. A detached thread can
 * outlive its handle, so the flags are shared.
 */
#include "sync/worker_messages.hpp"
#include "vantrel/utf8.hpp"

#include <pthread.h>

namespace vantrel::mail {
namespace {

// Linux allows 16 bytes with the closing NUL; a longer name is refused, not shortened.
constexpr std::size_t thread_name_bytes = 15;


} // namespace

std::string worker_thread_name(std::string_view email) {
    return std::string(utf8::cut_at_bytes("mail-" + std::string(email), thread_name_bytes));
}

void set_thread_name(std::string_view name) {
    pthread_setname_np(pthread_self(), std::string(utf8::cut_at_bytes(name, thread_name_bytes)).c_str());
}

WorkerHandle::WorkerHandle(Sender<SyncCommand> commands, std::thread thread, std::shared_ptr<std::atomic<bool>> cancel,
                           std::shared_ptr<std::atomic<bool>> done, std::shared_ptr<std::atomic<bool>> forget)
    : commands_(std::move(commands)), thread_(std::move(thread)), cancel_(std::move(cancel)), done_(std::move(done)),
      forget_(std::move(forget)) {}

WorkerHandle::WorkerHandle(WorkerHandle&& other) noexcept
    : commands_(std::move(other.commands_)), thread_(std::move(other.thread_)), cancel_(std::move(other.cancel_)),
      done_(std::move(other.done_)), forget_(std::move(other.forget_)) {}

WorkerHandle& WorkerHandle::operator=(WorkerHandle&& other) noexcept {
    if (this != &other) {
        // Assigning over a thread that is still joinable would call std::terminate.
        release();
        commands_ = std::move(other.commands_);
        thread_ = std::move(other.thread_);
        cancel_ = std::move(other.cancel_);
        done_ = std::move(other.done_);
        forget_ = std::move(other.forget_);
    }
    return *this;
}

WorkerHandle::~WorkerHandle() { release(); }

void WorkerHandle::release() {
    commands_.send(command::Stop{});
    commands_ = Sender<SyncCommand>();
    if (thread_.joinable()) {
        if (done_ && done_->load()) {
            thread_.join();
        } else {
            // Destroying a joinable std::thread would end the program, so a busy one is let go.
            thread_.detach();
        }
    }
}

void WorkerHandle::forget() {
    // Set before cancel, so a worker that sees cancel also finds forget set.
    if (forget_) forget_->store(true);
    if (cancel_) cancel_->store(true);
    release();
}

bool WorkerHandle::stop_and_join(std::chrono::milliseconds limit) {
    stop_all_workers({this}, limit);
    return !thread_.joinable();
}

void stop_all_workers(std::vector<WorkerHandle*> workers, std::chrono::milliseconds limit) {
    for (auto* w : workers) {
        w->commands_.send(command::Stop{});
        if (w->cancel_) w->cancel_->store(true);
    }
    // One deadline for the whole list: with a limit of 2000 ms, 1500 spent on the first worker
    // leaves 500.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto* w : workers) {
        if (!w->thread_.joinable()) continue;
        while (w->done_ && !w->done_->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!w->done_ || w->done_->load()) w->thread_.join();
    }
}

} // namespace vantrel::mail
