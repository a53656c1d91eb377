/*
 * Tests the channel's order of delivery, its status values and its closing. A sender or receiver
 * is dropped by moving it into a local variable in a short block, whose end destroys it. Closing
 * is reported only after queued values have been taken, and a waiting receiver has to wake for a
 * value as well as for the last sender going away.
 */
#include "vantrel/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vantrel::RecvStatus;

TEST(Channel, DeliversInOrderAndReportsEmptyThenClosed) {
    auto [tx, rx] = vantrel::channel<std::string>();
    RecvStatus st{};
    EXPECT_FALSE(rx.try_recv(&st));
    EXPECT_EQ(st, RecvStatus::Empty);
    tx.send("a");
    tx.send("b");
    EXPECT_EQ(*rx.try_recv(), "a");
    EXPECT_EQ(*rx.try_recv(), "b");
    { auto drop = std::move(tx); }
    EXPECT_FALSE(rx.try_recv(&st));
    EXPECT_EQ(st, RecvStatus::Closed);
}

TEST(Channel, QueuedValuesOutliveTheLastSender) {
    auto [tx, rx] = vantrel::channel<int>();
    tx.send(7);
    { auto drop = std::move(tx); }
    RecvStatus st{};
    EXPECT_EQ(rx.try_recv(&st), 7);
    EXPECT_EQ(st, RecvStatus::Value);
    EXPECT_FALSE(rx.try_recv(&st));
    EXPECT_EQ(st, RecvStatus::Closed);
}

TEST(Channel, SendAfterReceiverIsGoneIsIgnored) {
    auto [tx, rx] = vantrel::channel<int>();
    EXPECT_TRUE(tx.connected());
    { auto drop = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
    EXPECT_FALSE(tx.connected());
}

TEST(Channel, RecvUntilTimesOutWakesOnValueAndOnClose) {
    auto [tx, rx] = vantrel::channel<int>();
    RecvStatus st{};
    EXPECT_FALSE(rx.recv_until(std::chrono::steady_clock::now() + 10ms, &st));
    EXPECT_EQ(st, RecvStatus::Timeout);

    // The thread holds a copy of the sender, so its end doesn't close the channel while tx
    // remains. The 5s limit is far above the 20ms delay, so a pass means the value woke the
    // receiver.
    std::thread t([s = tx] { std::this_thread::sleep_for(20ms); s.send(5); });
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 5s, &st), 5);
    t.join();

    // This moves the last sender into the thread. The local d is destroyed as the lambda returns,
    // which closes the channel during the wait.
    std::thread closer([s = std::move(tx)]() mutable { std::this_thread::sleep_for(20ms); auto d = std::move(s); });
    EXPECT_FALSE(rx.recv_until(std::chrono::steady_clock::now() + 5s, &st));
    EXPECT_EQ(st, RecvStatus::Closed);
    closer.join();
}

TEST(Channel, ManySendersOneReceiver) {
    auto [tx, rx] = vantrel::channel<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([s = tx, t] { for (int i = 0; i < 1000; ++i) s.send(t * 1000 + i); });
    { auto drop = std::move(tx); }
    long sum = 0;
    int count = 0;
    // Ends only when no sender is left, which is why the original tx is dropped before this loop.
    while (auto v = rx.recv()) { sum += *v; ++count; }
    for (auto& t : threads) t.join();
    EXPECT_EQ(count, 8000);
    // The threads send 0 to 7999, each number once: thread 7 covers 7000 to 7999. The sum catches
    // a lost value made up for by a duplicate.
    EXPECT_EQ(sum, 8000L * 7999 / 2);
}
