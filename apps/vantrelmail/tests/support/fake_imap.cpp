/*
 * Answers IMAP commands from mailboxes held in memory, so client code can be tested without a
 * server process. connector() returns a function that opens scripted sessions; a session's
 * commands go through answer(), which reads or changes the mailboxes and builds the reply text,
 * and then through rewrite if a test has set it. All sessions share the mailboxes and one selected
 * mailbox. The FakeImap must outlive the connector and its sessions, since their callbacks point
 * back to it.
 */
#include "support/fake_imap.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <set>
#include <sstream>

namespace vantrel::mail::testing {
namespace {

// Quotes are removed and keep spaces inside one word: SELECT "My Mail" gives SELECT and My Mail. A
// backslash escapes only inside quotes, so a flag such as \Seen keeps its own. The last word is
// pushed even when empty, so w[0] exists for any input.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && quoted && i + 1 < s.size()) {
            cur.push_back(s[++i]);
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
    return out;
}

// "1,3,5" or "4:*" or "2:9" against a list of UIDs (or sequence numbers).
std::set<std::uint32_t> resolve(const std::string& set, const std::vector<std::uint32_t>& all) {
    std::set<std::uint32_t> out;
    std::uint32_t top = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    std::stringstream in(set);
    std::string part;
    while (std::getline(in, part, ',')) {
        auto colon = part.find(':');
        auto value = [&](const std::string& v) -> std::uint64_t { return v == "*" ? top : std::stoull(v); };
        std::uint64_t lo = value(part.substr(0, colon)), hi = colon == std::string::npos ? lo : value(part.substr(colon + 1));
        // With UIDs 1 to 3, 4:* has top 3 and becomes 3 to 4, which picks message 3: in IMAP such
        // a range includes the last message even when it starts beyond it.
        if (lo > hi) std::swap(lo, hi);
        for (auto x : all)
            if (x >= lo && x <= hi) out.insert(x);
    }
    return out;
}

std::string flag_list(const std::vector<std::string>& flags) {
    std::string s;
    for (const auto& f : flags) s += (s.empty() ? "" : " ") + f;
    return "(" + s + ")";
}

} // namespace

std::string fake_message(const std::string& subject) {
    return fmt::format("From: Alice <alice@example.test>\r\nSubject: {}\r\nDate: Mon, 7 Dec 2026 10:00:00 +0000\r\n\r\nBody of {}\r\n",
                       subject, subject);
}

// UIDs only count up, so an expunged one isn't given out again. A missing mailbox is created here,
// but LIST shows it only if list_order names it.
void FakeImap::add(const std::string& mailbox, const std::string& bytes, std::vector<std::string> flags) {
    auto& box = mailboxes[mailbox];
    box.messages.push_back({box.next_uid++, std::move(flags), bytes});
}

std::vector<std::string> FakeImap::commands() const {
    std::vector<std::string> all;
    for (const auto& s : sessions) all.insert(all.end(), s->commands.begin(), s->commands.end());
    return all;
}

std::vector<std::string> FakeImap::commands_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : commands())
        if (c.starts_with(prefix)) out.push_back(c);
    return out;
}

ImapConnector FakeImap::connector() {
    return [this](const Server&) -> ImapConnection {
        ++connections;
        auto server = std::make_shared<ScriptedServer>();
        server->reply = [this](const std::string& command) {
            std::string a = answer(command);
            // The command has already taken effect when rewrite sees the reply, so replacing an OK
            // with a failure undoes nothing.
            return rewrite ? rewrite(command, std::move(a)) : a;
        };
        server->read_size = read_size;
        server->read_pause = read_pause;
        sessions.push_back(server);
        // The field is shared, so a new connection also clears the selection of older sessions.
        selected.clear();
        auto client = std::make_unique<ImapClient>(scripted_stream(server));
        if (auto g = client->read_greeting(); !g) return std::unexpected(g.error().text);
        return client;
    };
}

std::string FakeImap::answer(const std::string& command) {
    // Runs before the mailboxes are read, so a test can change them between two commands.
    if (on_command) on_command(command);
    auto w = words(command);
    std::string verb = w[0];
    bool uid = verb == "UID";
    if (uid) verb = w[1];
    // In FETCH 1:* the set is word 1, in UID FETCH 1:* it is word 2.
    std::size_t arg = uid ? 2 : 1;
    if (verb == "LOGIN") return refuse_login ? "{tag} NO [AUTHENTICATIONFAILED] Authentication failed.\r\n" : ok();
    if (verb == "CAPABILITY") {
        if (fail_capability) return "{tag} BAD not today\r\n";
        return ok("* CAPABILITY " + capabilities + "\r\n");
    }
    if (verb == "LOGOUT") return "* BYE bye\r\n{tag} OK done\r\n";
    if (verb == "LIST") {
        std::string out;
        for (const auto& name : list_order) {
            const auto& box = mailboxes[name];
            out += fmt::format("* LIST ({}) \"/\" \"{}\"\r\n", box.attributes, name);
        }
        return ok(out);
    }
    if (verb == "SELECT") {
        auto it = mailboxes.find(w[1]);
        if (it == mailboxes.end()) return "{tag} NO Mailbox doesn't exist\r\n";
        selected = w[1];
        std::string out = omit_exists ? "" : fmt::format("* {} EXISTS\r\n", it->second.messages.size());
        if (it->second.uidvalidity) out += fmt::format("* OK [UIDVALIDITY {}] ok\r\n", *it->second.uidvalidity);
        return ok(out);
    }
    if (verb == "APPEND") {
        // The message starts after the first line break. It is stored as \Seen whatever flags the
        // command carries.
        auto lit = command.find("\r\n");
        add(w[1], command.substr(lit + 2), {"\\Seen"});
        return ok();
    }
    auto& box = mailboxes[selected];
    std::vector<std::uint32_t> keys;
    // Keys run parallel to the messages. With UIDs 3 and 7 they are 3, 7 for a UID command and 1,
    // 2 otherwise, so FETCH 2 and UID FETCH 7 mean the same message.
    for (std::size_t i = 0; i < box.messages.size(); ++i)
        keys.push_back(uid ? box.messages[i].uid : static_cast<std::uint32_t>(i + 1));
    if (verb == "FETCH") {
        auto chosen = resolve(w[arg], keys);
        bool flags_only = command.ends_with("(UID FLAGS)");
        if (flags_only && malformed_flags) return ok(*malformed_flags);
        bool body = command.find("BODY.PEEK[]") != std::string::npos;
        std::string out;
        for (std::size_t i = 0; i < box.messages.size(); ++i) {
            if (!chosen.contains(keys[i])) continue;
            const auto& m = box.messages[i];
            if (flags_only) {
                out += fmt::format("* {} FETCH (UID {} FLAGS {})\r\n", i + 1, m.uid, flag_list(m.flags));
            } else if (body) {
                // The number in braces must equal the count of bytes that follow, since an IMAP
                // literal is read by its size.
                out += fmt::format("* {} FETCH (UID {} BODY[] {{{}}}\r\n{})\r\n", i + 1, m.uid, m.bytes.size(), m.bytes);
            } else {
                // The 4 keeps the blank line that ends the headers, so messages need one, as
                // fake_message() writes.
                std::string header = m.bytes.substr(0, m.bytes.find("\r\n\r\n") + 4);
                out += fmt::format("* {} FETCH (UID {} FLAGS {} INTERNALDATE \"07-Dec-2026 10:00:00 +0000\" RFC822.SIZE {} "
                                   "BODY[HEADER] {{{}}}\r\n{})\r\n",
                                   i + 1, m.uid, flag_list(m.flags), m.bytes.size(), header.size(), header);
            }
        }
        if (!flags_only && !body) out = before_headers + out;
        return ok(out);
    }
    if (verb == "STORE") {
        auto chosen = resolve(w[arg], keys);
        bool add_flags = w[arg + 1].starts_with("+");
        // Strips the parentheses, (\Deleted) to \Deleted, and so takes one flag per command.
        std::string flag = w[arg + 2].substr(1, w[arg + 2].size() - 2);
        for (auto& m : box.messages) {
            if (!chosen.contains(m.uid)) continue;
            auto it = std::find(m.flags.begin(), m.flags.end(), flag);
            if (add_flags && it == m.flags.end()) m.flags.push_back(flag);
            if (!add_flags && it != m.flags.end()) m.flags.erase(it);
        }
        return ok();
    }
    if (verb == "COPY" || verb == "MOVE") {
        auto chosen = resolve(w[arg], keys);
        // Checked before add(), which would otherwise create the target.
        if (!mailboxes.contains(w[arg + 1])) return "{tag} NO [TRYCREATE] no such mailbox\r\n";
        // Copies are collected first, because the target may be the selected mailbox and would
        // grow during the loop. What add() stores gets new UIDs, so the erase for MOVE doesn't
        // remove it.
        std::vector<FakeMessage> moving;
        for (const auto& m : box.messages)
            if (chosen.contains(m.uid)) moving.push_back(m);
        for (const auto& m : moving) add(w[arg + 1], m.bytes, m.flags);
        if (verb == "MOVE")
            std::erase_if(mailboxes[selected].messages, [&](const FakeMessage& m) { return chosen.contains(m.uid); });
        return ok();
    }
    if (verb == "EXPUNGE") {
        auto deleted = [](const FakeMessage& m) {
            return std::find(m.flags.begin(), m.flags.end(), "\\Deleted") != m.flags.end();
        };
        // UID EXPUNGE removes only messages that are both named and marked \Deleted; a marked one
        // outside the set stays.
        if (uid) {
            auto chosen = resolve(w[arg], keys);
            std::erase_if(box.messages, [&](const FakeMessage& m) { return chosen.contains(m.uid) && deleted(m); });
        } else {
            std::erase_if(box.messages, deleted);
        }
        return ok();
    }
    return "{tag} BAD unknown command\r\n";
}

} // namespace vantrel::mail::testing
