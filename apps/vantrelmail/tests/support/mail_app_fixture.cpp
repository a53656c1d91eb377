/*
 * Sets up mail app state for tests from a real store file in the fixture's folder and from workers
 * that run no thread. Each helper opens the store anew at the same path, writes, and lets its
 * handle go, so what it adds reaches the other helpers and the app through that file. Passwords
 * travel through the shared credential backend instead. Commands sent to a worker wait in
 * FakeWorkers::started until drain() takes them.
 */
#include "support/mail_app_fixture.hpp"

#include <stdexcept>

namespace vantrel::test {

mail::WorkerStarter FakeWorkers::starter() {
    // The lambda keeps a bare pointer to this FakeWorkers, so the object must outlive every app
    // that was given the starter.
    return [this](const mail::Account& account, std::string, const std::filesystem::path&, Sender<mail::MailEvent>,
                  mail::Repaint) {
        auto [tx, rx] = channel<mail::SyncCommand>();
        // The queue opens with a Check, so the first drain of a worker returns it ahead of
        // whatever the app sent.
        tx.send(mail::command::Check{});
        // Starting the same account again appends a second entry; earlier indexes stay as they
        // were.
        started.emplace_back(account.id, std::move(rx));
        // A default std::thread is not joinable, so the handle has no running thread behind it.
        return mail::WorkerHandle(std::move(tx), std::thread{}, nullptr, nullptr);
    };
}

// Takes what is queued now without waiting, so a second call returns just what came in between. An
// index with no started worker throws std::out_of_range.
std::vector<mail::SyncCommand> FakeWorkers::drain(std::size_t index) {
    std::vector<mail::SyncCommand> out;
    while (auto c = started.at(index).second.try_recv()) out.push_back(std::move(*c));
    return out;
}

// Each call builds a new PasswordStore over the same backend and folder, which is how a password
// set by add_account() reaches the app made in create().
mail::PasswordStore MailFixture::secrets() const { return mail::PasswordStore(dir / "data", true, backend); }

mail::OpenedStore MailFixture::open_store() const {
    auto store = mail::MailStore::open(db_path());
    // Turned into an exception so that a test stops with the store's own message instead of using
    // an empty result.
    if (!store) throw std::runtime_error(store.error());
    return mail::OpenedStore{std::move(*store), db_path()};
}

void MailFixture::add_account(const mail::Account& account, std::optional<std::string> password) const {
    auto opened = open_store();
    (void)opened.store.save_account(account);
    std::vector<mail::Folder> folders{{"INBOX", "inbox", "/"}, {"Sent", "sent", "/"}};
    (void)opened.store.save_folders(account.id, folders);
    // nullopt skips the call, while an empty string is still passed on as a password.
    if (password) (void)secrets().set(account.id, *password);
}

std::int64_t MailFixture::add_message(const std::string& account, std::uint32_t uid, const std::string& subject,
                                      const std::string& body, bool header_only, std::int64_t date) const {
    auto opened = open_store();
    mail::ParsedMessage parsed;
    parsed.subject = subject;
    parsed.from_name = "Ada Byron";
    parsed.from_addr = "ada@example.com";
    parsed.to = {mail::Address{"", "me@example.com"}};
    parsed.text = body;
    parsed.snippet = mail::make_snippet(body);
    parsed.date = date;
    // The size is a fixed 100 whatever the body's length; add_raw_message() passes the real byte
    // count.
    auto id = opened.store.upsert_message(account, "INBOX", uid, parsed, false, false, false, 100);
    if (!id) throw std::runtime_error(id.error());
    // With header_only the body is not stored, though the upsert above still received the text and
    // snippet in `parsed`.
    if (!header_only) (void)opened.store.store_body(*id, parsed, "Subject: " + subject + "\r\n\r\n" + body);
    return *id;
}

std::int64_t MailFixture::add_raw_message(const std::string& account, const std::string& folder, std::uint32_t uid,
                                          const std::string& raw) const {
    auto opened = open_store();
    const auto parsed = mail::parse_message(raw);
    auto id = opened.store.upsert_message(account, folder, uid, parsed, false, false, false,
                                          static_cast<std::uint32_t>(raw.size()));
    if (!id) throw std::runtime_error(id.error());
    if (auto stored = opened.store.store_body(*id, parsed, raw); !stored) throw std::runtime_error(stored.error());
    return *id;
}

void MailFixture::set_folders(const std::string& account,
                              const std::vector<std::pair<std::string, std::string>>& folders) const {
    std::vector<mail::Folder> list;
    for (const auto& [name, role] : folders) list.push_back({name, role, "/"});
    auto opened = open_store();
    if (auto saved = opened.store.save_folders(account, list); !saved) throw std::runtime_error(saved.error());
}

mail::MailApp MailFixture::create() const {
    // The app holds its own opening of the store, separate from the short-lived ones of the
    // helpers. The starter points into `workers`, so the fixture has to outlive the app.
    return mail::MailApp::create(open_store(), secrets(), [] {}, workers->starter());
}

mail::Account test_account(std::string id, std::string email) {
    mail::Account a;
    a.id = std::move(id);
    a.email = std::move(email);
    a.name = "Test";
    // Copies a.email because the parameter has already been moved from.
    a.username = a.email;
    a.color = {200, 30, 60};
    a.imap = mail::Server{"127.0.0.1", 993, mail::Security::Tls};
    a.smtp = mail::Server{"127.0.0.1", 465, mail::Security::Tls};
    return a;
}

std::string message_with_attachments(const std::string& subject,
                                     const std::vector<std::pair<std::string, std::string>>& files) {
    std::string raw = "From: Ann <ann@example.com>\r\nTo: a@example.com\r\nSubject: " + subject +
                      "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                      "--b\r\nContent-Type: text/plain\r\n\r\nFiles attached\r\n";
    for (const auto& [name, text] : files) {
        // The line break before a boundary belongs to the boundary in MIME, so a file ("a.txt",
        // "hi") has exactly "hi" as its content. Names and texts go in unescaped: a quote in a
        // name or a line starting with "--b" in a text would change the structure.
        raw += "--b\r\nContent-Type: text/plain; name=\"" + name + "\"\r\nContent-Disposition: attachment; filename=\"" +
               name + "\"\r\n\r\n" + text + "\r\n";
    }
    return raw + "--b--\r\n";
}

} // namespace vantrel::test
