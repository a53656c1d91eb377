#pragma once
// An unbounded queue from any number of senders to one receiver. A send never blocks; a send
// after the receiver is gone is ignored; the receiver sees the channel closed once the last
// sender is gone and the queue is empty.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantrel {

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
} // namespace detail

enum class RecvStatus { Value, Empty, Closed, Timeout };

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
    Sender(const Sender& other) : core_(other.core_) { attach(); }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { detach(); }

    // Queues a value; returns false (and drops it) when the receiver is gone.
    bool send(T value) const {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            core_->queue.push_back(std::move(value));
        }
        core_->ready.notify_one();
        return true;
    }
    bool connected() const {
        if (!core_) return false;
        std::lock_guard lock(core_->mutex);
        return core_->receiver_alive;
    }

private:
    void attach() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    void detach() {
        if (!core_) return;
        bool last = false;
        {
            std::lock_guard lock(core_->mutex);
            last = --core_->senders == 0;
        }
        if (last) core_->ready.notify_all();
        core_.reset();
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        core_ = std::move(other.core_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Takes the next value without waiting.
    std::optional<T> try_recv(RecvStatus* status = nullptr) {
        if (!core_) return finish(status, RecvStatus::Closed);
        std::unique_lock lock(core_->mutex);
        return pop(status, RecvStatus::Empty);
    }
    // Waits until a value arrives, the deadline passes or the channel closes.
    template <class Clock, class Duration>
    std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline, RecvStatus* status = nullptr) {
        if (!core_) return finish(status, RecvStatus::Closed);
        std::unique_lock lock(core_->mutex);
        core_->ready.wait_until(lock, deadline, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return pop(status, RecvStatus::Timeout);
    }
    // Waits until a value arrives or the channel closes.
    std::optional<T> recv(RecvStatus* status = nullptr) {
        if (!core_) return finish(status, RecvStatus::Closed);
        std::unique_lock lock(core_->mutex);
        core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return pop(status, RecvStatus::Closed);
    }
    bool valid() const { return core_ != nullptr; }

private:
    // Caller holds the lock.
    std::optional<T> pop(RecvStatus* status, RecvStatus when_open_and_empty) {
        if (!core_->queue.empty()) {
            T value = std::move(core_->queue.front());
            core_->queue.pop_front();
            return finish(status, RecvStatus::Value, std::move(value));
        }
        return finish(status, core_->senders == 0 ? RecvStatus::Closed : when_open_and_empty);
    }
    static std::optional<T> finish(RecvStatus* status, RecvStatus s, std::optional<T> v = std::nullopt) {
        if (status) *status = s;
        return v;
    }
    void close() {
        if (!core_) return;
        std::deque<T> dropped; // destroyed outside the lock
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            dropped.swap(core_->queue);
        }
        core_.reset();
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

} // namespace vantrel
