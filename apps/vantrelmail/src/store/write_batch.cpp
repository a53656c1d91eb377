/*
 * Groups store writes into one transaction with a savepoint at its start, both opened by the first
 * write. Each write that succeeds is remembered, so a later failure can roll back to the
 * savepoint, run the remembered writes again and commit them. Committing and abandoning both empty
 * the same state, so the next write starts a fresh batch.
 */
#include "store/write_batch.hpp"

namespace vantrel::mail {

WriteBatch::WriteBatch(MailStore& store, std::size_t budget) : store_(store), budget_(budget) {}

WriteBatch::~WriteBatch() { abandon(); }

Status WriteBatch::begin() {
    auto tx = store_.begin();
    if (!tx) return std::unexpected(tx.error());
    tx_.emplace(std::move(*tx));
    begun_ = std::chrono::steady_clock::now();
    auto sp = Savepoint::begin(store_.db());
    if (!sp) {
        abandon();
        return std::unexpected(sp.error());
    }
    savepoint_.emplace(std::move(*sp));
    return {};
}

std::chrono::steady_clock::duration WriteBatch::held() const {
    return tx_ ? std::chrono::steady_clock::now() - begun_ : std::chrono::steady_clock::duration::zero();
}

Status WriteBatch::run(Write write, std::size_t bytes) {
    if (!tx_) {
        if (auto b = begin(); !b) return b;
    }
    auto r = write(store_);
    if (!r) {
        (void)keep_earlier();
        return r;
    }
    // Remembered only after it succeeded, so a replay leaves out the write that failed.
    done_.push_back(std::move(write));
    bytes_ += bytes;
    if (bytes_ > budget_) return commit();
    return {};
}

Status WriteBatch::keep_earlier() {
    // When the database itself ended the transaction (disk full, I/O error), the batch is lost
    // as a crash would lose it: the server still holds the mail, and the next check fetches it.
    if (!savepoint_ || !savepoint_->rollback()) {
        abandon();
        return std::unexpected(std::string("the batch could not be kept"));
    }
    for (const auto& write : done_) {
        if (auto r = write(store_); !r) {
            abandon();
            return r;
        }
    }
    return commit();
}

Status WriteBatch::commit() {
    if (!tx_) return {};
    // The savepoint lies inside the transaction, so it ends first. The batch is empty afterwards
    // even when the commit fails; the caller gets the error.
    if (savepoint_) (void)savepoint_->release();
    savepoint_.reset();
    auto r = tx_->commit();
    tx_.reset();
    done_.clear();
    bytes_ = 0;
    return r;
}

void WriteBatch::abandon() {
    savepoint_.reset();
    tx_.reset();
    done_.clear();
    bytes_ = 0;
}

} // namespace vantrel::mail
