/*
 * Runs a private Dovecot inside a temporary folder and fills and inspects its mailboxes. The
 * constructor writes the certificates, the user list and the configuration, starts the process and
 * waits for both ports; a failed certificate step or a timeout leaves ready() false and the reason
 * in error(). After that, append() goes in over TLS with ImapClient, while the other mailbox
 * helpers run doveadm on the same configuration file. A test checks ready() first, then takes a
 * user from add_user().
 */
#include "support/dovecot_server.hpp"

#include "imap/imap_client.hpp"

#include <fmt/format.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace vantrel::mail::testing {

namespace {
std::string config(const std::filesystem::path& t, const TestCa& ca, unsigned short imaps, unsigned short starttls,
                   bool with_move, const std::string& instance) {
    // Without a plus sign this setting replaces Dovecot's announced list, so a client sees no
    // MOVE; with MOVE the built-in list applies.
    std::string caps = with_move ? "" : "imap_capability = IMAP4rev1 SASL-IR LITERAL+ UIDPLUS SPECIAL-USE\n";
    return fmt::format(R"(base_dir = {t}/run
state_dir = {t}/state
log_path = {t}/dovecot.log
instance_name = {instance}
protocols = imap
listen = 127.0.0.1
ssl = yes
ssl_cert = <{cert}
ssl_key = <{key}
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = yes
auth_mechanisms = plain
auth_failure_delay = 0
first_valid_uid = 1
default_internal_user = dovecot
default_login_user = dovenull
mail_location = maildir:~/Maildir
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {t}/passwd
}}
userdb {{
  driver = static
  args = uid=dovecot gid=dovecot home={t}/home/%u
}}
service imap-login {{
  inet_listener imap {{
    address = 127.0.0.2
    port = {starttls}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {imaps}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
namespace inbox {{
  inbox = yes
  separator = /
  mailbox Drafts {{
    special_use = \Drafts
    auto = create
  }}
  mailbox Sent {{
    special_use = \Sent
    auto = create
  }}
  mailbox Trash {{
    special_use = \Trash
    auto = create
  }}
  mailbox Junk {{
    special_use = \Junk
    auto = create
  }}
  mailbox Archive {{
    special_use = \Archive
    auto = create
  }}
}}
{caps})",
                       fmt::arg("t", t.string()), fmt::arg("cert", ca.server_cert.string()),
                       fmt::arg("key", ca.server_key.string()), fmt::arg("imaps", imaps),
                       fmt::arg("starttls", starttls), fmt::arg("instance", instance), fmt::arg("caps", caps));
}
} // namespace

// The Message-ID is a hash of subject and body joined, so two messages that differ only in the
// sender share it.
std::string make_message(const std::string& subject, const std::string& body, const std::string& from) {
    return fmt::format("From: {}\r\nTo: Bob <bob@example.test>\r\nSubject: {}\r\nDate: Mon, 7 Dec 2026 10:00:00 +0000\r\n"
                       "Message-ID: <{}@example.test>\r\n\r\n{}",
                       from, subject, std::hash<std::string>{}(subject + body), body);
}

DovecotServer::DovecotServer(DovecotOptions options) {
    try {
        // Dovecot's processes run under other accounts, which must be able to enter this folder to
        // reach the files below it.
        std::filesystem::permissions(dir_.path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
        ca_ = make_test_ca(dir_.path);
    } catch (const std::exception& e) {
        error_ = e.what();
        return;
    }
    std::filesystem::create_directories(dir_.path / "home");
    // Every user is written before the server starts: Dovecot notices a changed passwd-file by its
    // time stamp, which may not move between two quick changes.
    std::string users;
    // The count must match the limit in add_user(). The doubled braces leave {PLAIN} in front of
    // the password, which names its scheme.
    for (int i = 1; i <= 64; ++i) users += fmt::format("user{}@example.test:{{PLAIN}}{}\n", i, password);
    write_text(dir_.path / "passwd", users);
    imaps_port_ = free_port();
    starttls_port_ = free_port();
    std::string instance = fmt::format("vantrel-{}-{}", getpid(), std::random_device{}());
    write_text(dir_.path / "dovecot.conf", config(dir_.path, ca_, imaps_port_, starttls_port_, options.with_move, instance));
    // Mail processes run as dovecot and create the user homes below this folder, so it must belong
    // to them before the first login.
    run_program({"chown", "dovecot:dovecot", (dir_.path / "home").string()});
    // -F keeps Dovecot in the foreground, so the child held here is the master process itself.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dovecot", "-F", "-c", (dir_.path / "dovecot.conf").string()}, dir_.path / "stdout.log");
    ready_ = wait_until([&] { return port_open("127.0.0.1", imaps_port_) && port_open("127.0.0.2", starttls_port_); },
                        std::chrono::milliseconds(30000));
    if (!ready_) error_ = read_text(dir_.path / "stdout.log") + read_text(dir_.path / "dovecot.log");
}

DovecotServer::~DovecotServer() { process_.reset(); }

ConnectOptions DovecotServer::connect_options() const {
    ConnectOptions o;
    o.connect_timeout = std::chrono::milliseconds(15000);
    o.io_timeout = std::chrono::milliseconds(30000);
    o.tls.ca_file = ca_.ca_cert.string();
    return o;
}

std::string DovecotServer::add_user() {
    // Names come from the list written at startup: the first call gives user1, the 64th user64,
    // and the next one throws.
    if (next_user_ >= 64) throw std::runtime_error("out of test users");
    return fmt::format("user{}@example.test", ++next_user_);
}

int DovecotServer::doveadm(const std::vector<std::string>& args, std::string* output) const {
    std::vector<std::string> argv{"doveadm", "-c", (dir_.path / "dovecot.conf").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, output);
}

void DovecotServer::create_mailbox(const std::string& user, const std::string& mailbox) const {
    // doveadm looks the user up through the running server; on a busy machine that can fail once.
    // A mailbox that silently isn't there only shows up later as a puzzling LIST or COPY failure.
    std::string out;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (doveadm({"mailbox", "create", "-u", user, mailbox}, &out) == 0) return;
        std::string listed;
        doveadm({"mailbox", "list", "-u", user}, &listed);
        // The added line breaks make the name match a whole line: Work is found in a list with
        // Work, but not in one with only Work/Old. A mailbox that existed before counts as success
        // too.
        if (("\n" + listed).find("\n" + mailbox + "\n") != std::string::npos) return; // created after all
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    throw std::runtime_error("doveadm mailbox create " + mailbox + " failed: " + out);
}

// Sends each string as a complete message, without flags, over a fresh TLS connection. The first
// failure throws, and messages appended before it stay in the mailbox.
void DovecotServer::append(const std::string& user, const std::string& mailbox,
                           const std::vector<std::string>& messages) const {
    auto stream = connect_stream("127.0.0.1", imaps_port_, true, connect_options());
    if (!stream) throw std::runtime_error(stream.error());
    ImapClient client(std::move(*stream));
    if (auto g = client.read_greeting(); !g) throw std::runtime_error("greeting: " + g.error().text);
    if (auto l = client.login(user, password); !l) throw std::runtime_error("login failed: " + l.error().text);
    for (const auto& m : messages) {
        auto r = client.append(mailbox, "()", m);
        if (!r) throw std::runtime_error("append failed: " + r.error().text);
    }
    (void)client.logout();
}

std::vector<std::uint32_t> DovecotServer::uids(const std::string& user, const std::string& mailbox) const {
    std::string out;
    // The flow format prints key=value words, so uid=7 gives 7. The exit code isn't looked at:
    // output without such words returns an empty list, just like an empty mailbox.
    doveadm({"-f", "flow", "fetch", "-u", user, "uid", "mailbox", mailbox, "all"}, &out);
    std::vector<std::uint32_t> uids;
    std::istringstream in(out);
    std::string word;
    while (in >> word)
        if (word.starts_with("uid=")) uids.push_back(static_cast<std::uint32_t>(std::stoul(word.substr(4))));
    return uids;
}

std::string DovecotServer::flags(const std::string& user, const std::string& mailbox, std::uint32_t uid) const {
    std::string out;
    doveadm({"-f", "flow", "fetch", "-u", user, "flags", "mailbox", mailbox, "uid", std::to_string(uid)}, &out);
    return out;
}

} // namespace vantrel::mail::testing
