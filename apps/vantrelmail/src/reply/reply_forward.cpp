/*
 * Builds the starting contents of a compose window from a stored message, without I/O or shared
 * state. A reply gathers recipients minus the user's own address, joins them into comma-separated
 * fields, quotes the text and derives the threading headers from the original's id and references.
 * A forward takes the same summary but sets no recipients or threading headers, and carries the
 * text unquoted below a small header block. Both fall back to the summary's snippet when no body
 * has been downloaded.
 */
#include "reply/reply_forward.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

// The separator depends on what is already in the output, so entries must not be empty;
// add_recipients ensures that by dropping pairs without an address.
std::string join(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& entry : entries) {
        if (!out.empty()) out += ", ";
        out += entry;
    }
    return out;
}

// Returns a view into the caller's text, so that text must outlive the result. Once a first
// non-space is found a last one exists too, which keeps the subtraction in range: two spaces, "a
// b" and a space give first 2, last 4, length 3.
std::string_view trim_ascii_space(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The recipient texts of the pairs that are not the user's own address. A pair without an
// address (a message with no From) would only put an empty entry and a stray comma in the field.
void add_recipients(std::vector<std::string>& out, const std::vector<Address>& pairs, std::string_view own_lower) {
    for (const auto& pair : pairs) {
        if (pair.second.empty() || !is_not_own_address(pair, own_lower)) continue;
        out.push_back(recipient_text(pair));
    }
}

} // namespace

// Changes A-Z only, whatever the locale, so the bytes of UTF-8 names and subjects pass through
// intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string recipient_text(const Address& pair) {
    if (pair.first.empty()) return pair.second;
    // A quote or backslash inside the name is escaped: unescaped, a name like `x" <a@b>, "y`
    // would end the quoted name early and become recipients of its own when the field is read.
    std::string name;
    for (const char c : pair.first) {
        if (c == '"' || c == '\\') name += '\\';
        name += c;
    }
    return fmt::format("\"{}\" <{}>", name, pair.second);
}

// Only the pair's side is lower-cased here; the caller must pass `own_lower` already lower-cased,
// or an equal address would count as someone else's.
bool is_not_own_address(const Address& pair, std::string_view own_lower) { return ascii_lower(pair.second) != own_lower; }

std::string reply_subject(std::string_view subject) {
    // The prefix must stand at the very start: "RE: Hi" stays as it is, while "Hi" becomes "Re:
    // Hi".
    if (ascii_lower(subject).starts_with("re:")) return std::string(subject);
    return fmt::format("Re: {}", subject);
}

std::string forward_subject(std::string_view subject) {
    // Just "fwd:" counts as already forwarded, so "Fw: Hi" becomes "Fwd: Fw: Hi".
    if (ascii_lower(subject).starts_with("fwd:")) return std::string(subject);
    return fmt::format("Fwd: {}", subject);
}

// Blank lines are quoted too: "a", CR LF, CR LF, "b" gives "> a", "> " and "> b", each ended by a
// plain LF. Empty input gives an empty string.
std::string quote_lines(std::string_view source) {
    std::string out;
    std::size_t start = 0;
    while (start < source.size()) {
        const auto end = source.find('\n', start);
        auto line = source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out += "> ";
        out += line;
        out += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

ThreadHeaders thread_headers(std::string_view message_id, std::string_view refs) {
    const auto source = trim_ascii_space(refs);
    ThreadHeaders headers;
    // Without a Message-ID there is nothing to answer to, but the older references are still
    // passed on so the thread is not lost.
    if (message_id.empty()) {
        if (!source.empty()) headers.references = std::string(source);
        return headers;
    }
    // Ids may come with or without angle brackets; stripping and re-adding them gives exactly one
    // pair. With references "<a@h> <b@h>" and id "c@h", the reply refers to "<a@h> <b@h> <c@h>".
    const auto first = message_id.find_first_not_of("<>");
    std::string_view bare;
    if (first != std::string_view::npos) bare = message_id.substr(first, message_id.find_last_not_of("<>") - first + 1);
    headers.in_reply_to = fmt::format("<{}>", bare);
    headers.references = source.empty() ? *headers.in_reply_to : fmt::format("{} {}", source, *headers.in_reply_to);
    return headers;
}

ComposeWindow reply_compose(const ReplySource& source, bool reply_all) {
    const MessageSummary& summary = source.summary;
    const std::string own = ascii_lower(source.own_address);

    std::vector<std::string> to;
    // Reply-To replaces the sender rather than adding to it. If it holds nothing but the user's
    // own address, the From address is not used instead.
    if (!source.parsed.reply_to.empty()) {
        add_recipients(to, source.parsed.reply_to, own);
    } else {
        add_recipients(to, {Address{summary.from_name, summary.from_addr}}, own);
    }
    std::vector<std::string> cc;
    if (reply_all) {
        add_recipients(to, source.parsed.to, own);
        add_recipients(cc, source.parsed.cc, own);
    }
    // Only neighbours merge: the sender repeated first among the To addresses goes once.
    to.erase(std::unique(to.begin(), to.end()), to.end());

    // A downloaded body is used even when it is empty; the snippet stands in only when there is
    // none.
    const std::string_view quoted = source.body ? std::string_view(*source.body) : std::string_view(summary.snippet);
    const std::string& sender = summary.from_name.empty() ? summary.from_addr : summary.from_name;
    auto headers = thread_headers(summary.message_id, summary.refs);

    ComposeWindow window;
    window.from = summary.account;
    window.to = join(to);
    window.cc = join(cc);
    window.subject = reply_subject(summary.subject);
    window.body = fmt::format("\n\nOn {}, {} wrote:\n{}", source.date_text, sender, quote_lines(quoted));
    window.in_reply_to = std::move(headers.in_reply_to);
    window.references = std::move(headers.references);
    return window;
}

ComposeWindow forward_compose(const MessageSummary& summary, const std::optional<std::string>& body,
                              std::string_view date_text, std::vector<std::filesystem::path> attachments) {
    // The text is a view of the caller's body or summary, and is copied into the window by the
    // format call below.
    const std::string_view text = body ? std::string_view(*body) : std::string_view(summary.snippet);
    ComposeWindow window;
    window.from = summary.account;
    window.subject = forward_subject(summary.subject);
    window.body = fmt::format("\n\n---------- Forwarded message ----------\nFrom: {} <{}>\nDate: {}\nSubject: {}\n"
                              "To: {}\n\n{}",
                              summary.from_name, summary.from_addr, date_text, summary.subject, summary.to_list, text);
    window.attachments = std::move(attachments);
    return window;
}

} // namespace vantrel::mail
