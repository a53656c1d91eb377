#pragma once
// A thread that runs the tasks given to it one after the other, for the whole of a check, so
// that short network steps don't pay for starting a thread each.
#include <vantrel/channel.hpp>

#include <functional>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace vantrel::mail {

class TaskThread {
public:
    using Task = std::move_only_function<void()>;
    TaskThread() {
        auto [tx, rx] = vantrel::channel<Task>();
        tasks_ = std::move(tx);
        thread_ = std::thread([rx = std::move(rx)]() mutable {
            while (auto task = rx.recv()) (*task)();
        });
    }
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;
    // Runs the tasks still queued, then ends the thread.
    ~TaskThread() {
        tasks_ = Sender<Task>();
        thread_.join();
    }
    void post(Task task) { tasks_.send(std::move(task)); }
    // Runs `f` on the thread; its result comes through the future.
    template <class F>
    auto submit(F f) -> std::future<std::invoke_result_t<F&>> {
        std::packaged_task<std::invoke_result_t<F&>()> task(std::move(f));
        auto result = task.get_future();
        post([task = std::move(task)]() mutable { task(); });
        return result;
    }

private:
    Sender<Task> tasks_;
    std::thread thread_;
};

// The two helper threads of a check: one talks to the server, one parses what it read.
struct FetchPipeline {
    TaskThread network;
    TaskThread preparer;
};

} // namespace vantrel::mail
