#pragma once
// A mail window state over a real store file in a temporary folder, with fake workers whose
// command queues the test can read.
#include "app/mail_app.hpp"
#include "support/temp_dir.hpp"

#include <vantrel/credentials.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::test {

struct FakeWorkers {
    // Every started worker's command queue, in start order, with its account id.
    std::vector<std::pair<std::string, Receiver<mail::SyncCommand>>> started;
    mail::WorkerStarter starter();
    // Commands waiting in the queue of the `index`th started worker.
    std::vector<mail::SyncCommand> drain(std::size_t index);
};

struct MailFixture {
    TempDir dir;
    std::shared_ptr<MemoryCredentialBackend> backend = std::make_shared<MemoryCredentialBackend>();
    std::shared_ptr<FakeWorkers> workers = std::make_shared<FakeWorkers>();

    std::filesystem::path db_path() const { return dir / "mail.db"; }
    mail::PasswordStore secrets() const;
    mail::OpenedStore open_store() const;
    // Saves the account with an inbox and, when given, its password.
    void add_account(const mail::Account& account, std::optional<std::string> password) const;
    // Stores a message in the account's inbox; with a body unless `header_only`.
    std::int64_t add_message(const std::string& account, std::uint32_t uid, const std::string& subject,
                             const std::string& body, bool header_only = false, std::int64_t date = 1700000000) const;
    // Stores a whole raw message (parsed as the worker would) in the folder.
    std::int64_t add_raw_message(const std::string& account, const std::string& folder, std::uint32_t uid,
                                 const std::string& raw) const;
    // Saves these folders (name, role) for the account, replacing its list.
    void set_folders(const std::string& account, const std::vector<std::pair<std::string, std::string>>& folders) const;
    mail::MailApp create() const;
};

mail::Account test_account(std::string id, std::string email);

// A raw message from Ann to a@example.com with a short text and one text/plain attachment per
// (file name, content), in order.
std::string message_with_attachments(const std::string& subject,
                                     const std::vector<std::pair<std::string, std::string>>& files);

} // namespace vantrel::test
