#pragma once
// A FETCH whose answers are parsed and stored while the rest of the response is still arriving:
// the network call runs on the pipeline's network thread, each answer is prepared (parsed) on
// its preparer thread, and this thread takes the prepared answers one by one, in order, to
// store them.
#include "imap/imap_client.hpp"
#include "sync/task_thread.hpp"

#include <vantrel/channel.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace vantrel::mail {

using FetchCall = std::function<ImapResult<void>(ImapClient&, const FetchHandler&)>;

// Runs `call` on `client` from the network thread (the client is not touched here meanwhile),
// runs `prepare` on each answer on the preparer thread, and hands the results to `consume` on
// this thread in answer order. `on_idle` runs once whenever nothing has come for `idle`.
// `yield_lock` runs after each run of consumed answers; when it returns true (it has committed a
// batch that held the store's write lock for long), what comes during the next `idle` waits in
// memory and is consumed after it, so that other writers get the lock in between however fast
// the answers come. Returns the call's result after its last answer was consumed. Without a
// pipeline the call runs here, each answer prepared and consumed as it is read.
template <class Prepare, class Consume>
ImapResult<void> stream_fetch(FetchPipeline* pipeline, ImapClient& client, const FetchCall& call, Prepare&& prepare,
                              Consume&& consume, const std::function<void()>& on_idle,
                              const std::function<bool()>& yield_lock = {},
                              std::chrono::milliseconds idle = std::chrono::milliseconds(100)) {
    if (!pipeline) {
        const FetchHandler inline_handler = [&](FetchItem&& item) { consume(prepare(std::move(item))); };
        return call(client, inline_handler);
    }
    using Prepared = decltype(prepare(std::declval<FetchItem&&>()));
    using Ready = std::variant<std::vector<Prepared>, ImapResult<void>>;
    auto [ready_tx, ready_rx] = vantrel::channel<Ready>();
    // Answers travel in batches: those read from the bytes at hand go on together when the
    // client is about to read more, so a hand-over (and a thread woken) costs little per answer.
    // Every task posted to the preparer runs before the one that sends the result, and this
    // function returns only after that result: the references the tasks hold stay valid.
    pipeline->network.post([pipeline, &client, &call, &prepare, tx = std::move(ready_tx)]() mutable {
        std::vector<FetchItem> batch;
        const auto hand_on = [&] {
            if (batch.empty()) return;
            pipeline->preparer.post([&prepare, tx, items = std::move(batch)]() mutable {
                std::vector<Prepared> ready;
                ready.reserve(items.size());
                for (auto& item : items) ready.push_back(prepare(std::move(item)));
                tx.send(Ready(std::move(ready)));
            });
            batch = {};
        };
        const FetchHandler collect = [&](FetchItem&& item) { batch.push_back(std::move(item)); };
        client.set_read_hook(hand_on);
        auto result = call(client, collect);
        client.set_read_hook({});
        hand_on();
        pipeline->preparer.post([tx, result = std::move(result)]() mutable { tx.send(Ready(std::move(result))); });
    });
    using Clock = std::chrono::steady_clock;
    std::vector<Prepared> held;            // what came while resting
    bool resting = false;                  // the lock is left to others until `rest_end`
    Clock::time_point rest_end{};
    const auto consume_held = [&] {
        for (auto& item : held) consume(std::move(item));
        held.clear();
    };
    const auto yield_if_held_long = [&] {
        if (yield_lock && yield_lock()) {
            resting = true;
            rest_end = Clock::now() + idle;
        }
    };
    for (bool waited_idle = false;;) {
        if (resting && Clock::now() >= rest_end) {
            resting = false;
            consume_held();
            yield_if_held_long();
        }
        RecvStatus status = RecvStatus::Empty;
        auto message = ready_rx.try_recv(&status);
        if (!message) {
            if (!resting) yield_if_held_long();
            if (resting) message = ready_rx.recv_until(rest_end, &status);
            else
                message = waited_idle ? ready_rx.recv(&status) : ready_rx.recv_until(Clock::now() + idle, &status);
        }
        if (!message) {
            if (status == RecvStatus::Timeout) {
                if (resting) continue; // the rest is over: what it held is consumed above
                if (on_idle) on_idle();
                waited_idle = true;
                continue;
            }
            // Cannot happen: the network task always sends its result.
            return std::unexpected(ImapError{ImapError::Kind::Io, "the connection ended"});
        }
        waited_idle = false;
        if (auto* items = std::get_if<std::vector<Prepared>>(&*message)) {
            if (resting) {
                for (auto& item : *items) held.push_back(std::move(item));
                continue;
            }
            for (auto& item : *items) consume(std::move(item));
            yield_if_held_long();
            continue;
        }
        consume_held();
        return std::move(std::get<ImapResult<void>>(*message));
    }
}

} // namespace vantrel::mail
