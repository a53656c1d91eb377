#pragma once
// One board a notes file: each board writes the whole file, so a second one open at the same time
// (two quick clicks on the home tile) would replace the notes made in the first when it saves.
#include <expected>
#include <filesystem>
#include <string>

namespace vantrel::sticky {

// Held for the life of the program; the lock goes with the process, also when it is killed.
class BoardLock {
public:
    BoardLock() = default;
    explicit BoardLock(int fd) : fd_(fd) {}
    BoardLock(BoardLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    BoardLock& operator=(BoardLock&& o) noexcept;
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;
    ~BoardLock();

private:
    int fd_ = -1;
};

enum class LockRefusal { AlreadyOpen, Unavailable };
struct LockError {
    LockRefusal refusal;
    std::string text;
};

// Takes the lock of the board saved at `notes_path`, a lock file in `lock_dir` (the user's private
// run-time folder). AlreadyOpen: another board of this file runs; Unavailable: no lock could be
// made (the board then runs unguarded, as it did before).
std::expected<BoardLock, LockError> lock_board(const std::filesystem::path& notes_path, const std::filesystem::path& lock_dir);

} // namespace vantrel::sticky
