/*
 * Holds that a notes file can have one lock at a time, and that a lock that can't be placed is
 * told apart from one already held. Each test works in a temporary folder of its own.
 */
#include "board_lock.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>

using vantrel::sticky::BoardLock;
using vantrel::sticky::lock_board;
using vantrel::sticky::LockRefusal;
using vantrel::sticky::testing::TempDir;

namespace {

TEST(BoardLock, OneBoardANotesFileUntilItEnds) {
    TempDir dir;
    const auto notes = dir / "config" / "sticky-notes.json";
    std::optional<BoardLock> first;
    {
        auto taken = lock_board(notes, dir.path());
        ASSERT_TRUE(taken) << taken.error().text;
        // Moved out of the block so that the lock outlives the result that brought it; otherwise
        // the second attempt could find the board free.
        first = std::move(*taken);
    }
    auto second = lock_board(notes, dir.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().refusal, LockRefusal::AlreadyOpen);

    // Another settings folder's board is another board.
    EXPECT_TRUE(lock_board(dir / "other" / "sticky-notes.json", dir.path()));

    first.reset();
    EXPECT_TRUE(lock_board(notes, dir.path())) << "free again once the first board ended";
}

TEST(BoardLock, NoPlaceForTheLockIsNoRefusal) {
    TempDir dir;
    auto taken = lock_board(dir / "sticky-notes.json", dir / "missing");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().refusal, LockRefusal::Unavailable);
}

} // namespace
