#pragma once
// Store writes committed together instead of one commit each. A write that fails costs only
// itself: the batch goes back to its start and the writes before the failure are made again,
// so what was stored before it stays and the commit that follows succeeds.
#include "store/mail_store.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace vantrel::mail {

class WriteBatch {
public:
    // One write; it is run again when an earlier batch member has to be replayed, so it owns
    // copies of what it writes.
    using Write = std::function<Status(MailStore&)>;

    // `budget`: bytes of writes kept for a replay; past it the batch commits by itself.
    explicit WriteBatch(MailStore& store, std::size_t budget = std::size_t{32} << 20);
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    ~WriteBatch(); // what was not committed is rolled back

    // Runs `write` inside the batch (begun at the first write). When it fails, the writes before
    // it are committed and its error is returned. `bytes` is the size of what it keeps.
    Status run(Write write, std::size_t bytes = 0);
    // Commits what the batch holds; nothing to do when it holds nothing.
    Status commit();
    bool open() const { return tx_.has_value(); }
    // How long the batch has held the store's write lock; zero when it holds nothing.
    std::chrono::steady_clock::duration held() const;

private:
    Status begin();
    Status keep_earlier();
    void abandon();
    MailStore& store_;
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::chrono::steady_clock::time_point begun_{};
    std::optional<Transaction> tx_;
    std::optional<Savepoint> savepoint_;
    std::vector<Write> done_;
};

} // namespace vantrel::mail
