/*
 * Builds the bytes of a mail and its SMTP envelope from an account and a compose window. Sender,
 * recipients and attachments are checked and read first, so bad input there returns an error text
 * before a GMime message exists. The pieces then go into a GMime tree, which is written to memory
 * with CRLF line ends. Addresses are parsed by the strict grammar below rather than by GMime.
 * Subject, reply ids and file names lose their control characters on the way in, and Bcc
 * recipients get no header.
 */
#include "compose/outgoing_message.hpp"
#include "vantrel/read_file.hpp"
#include "vantrel/utf8.hpp"

#include <gmime/gmime.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <unistd.h>

namespace vantrel::mail {
namespace {

void ensure_gmime() {
    // GMime must be initialised before use; call_once lets builds on several threads share the one
    // call.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// The result points into the argument, so it must not outlive that text.
std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_atext(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true; // UTF-8 in addresses and names
    if (std::isalnum(u)) return true;
    // strchr also finds the list's terminating NUL, so a NUL byte has to be excluded by hand.
    return std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr && c != '\0';
}

bool is_dot_atom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '.') {
            // The next index is in range, since a text ending in a dot was refused above.
            if (s[i + 1] == '.') return false;
        } else if (!is_atext(s[i])) {
            return false;
        }
    }
    return true;
}

// A quoted string starting at s[i]; moves i past it and appends its contents.
bool read_quoted(std::string_view s, std::size_t& i, std::string& out) {
    // Fails when the closing quote is missing or a backslash ends the text; out may then hold part
    // of the contents. A backslash is dropped and the character after it kept, even a quote.
    ++i;
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c == '\\') {
            if (i >= s.size()) return false;
            c = s[i++];
        }
        out.push_back(c);
    }
    return false;
}

bool is_addr_spec(std::string_view s) {
    // The last '@' separates the parts, because a quoted local part may contain one itself.
    auto at = s.rfind('@');
    if (at == std::string_view::npos) return false;
    std::string_view local = s.substr(0, at), domain = s.substr(at + 1);
    if (local.empty() || domain.empty()) return false;
    if (local.front() == '"') {
        std::size_t i = 0;
        std::string ignored;
        if (!read_quoted(local, i, ignored) || i != local.size()) return false;
    } else if (!is_dot_atom(local)) {
        return false;
    }
    if (domain.front() == '[') {
        if (domain.back() != ']') return false;
        // The first byte is '[' and the last is ']', so there are at least two and the subtraction
        // can't wrap.
        for (char c : domain.substr(1, domain.size() - 2))
            if (c == '[' || c == ']' || c == '\\' || c == ' ') return false;
        return true;
    }
    return is_dot_atom(domain);
}

// A display name: words (atoms with dots allowed, or quoted strings) separated by white space.
std::optional<std::string> read_phrase(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    bool pending_space = false;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t') {
            // A space is noted here and written before the next word, so a run shrinks to one and
            // trailing space disappears: Ann   "B. C" becomes Ann B. C. Spaces inside quotes stay
            // as they are.
            pending_space = !out.empty();
            ++i;
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        if (c == '"') {
            if (!read_quoted(s, i, out)) return std::nullopt;
        } else if (is_atext(c) || c == '.') {
            out.push_back(c);
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool has_line_break(std::string_view s) {
    // The length is given because the set holds a NUL, at which a plain literal would end.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Control characters in a header text become spaces: no header can be smuggled in.
std::string header_safe(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

// Holds one reference and gives it up in the destructor, so early returns leak nothing. With
// copies, the same reference would be given up twice.
template <class T>
struct GObjectPtr {
    T* p = nullptr;
    explicit GObjectPtr(T* ptr) : p(ptr) {}
    ~GObjectPtr() {
        if (p) g_object_unref(p);
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
};

void add_mailbox(GMimeMessage* message, GMimeAddressType type, const Mailbox& box) {
    InternetAddress* address = internet_address_mailbox_new(box.name.empty() ? nullptr : box.name.c_str(),
                                                            box.address.c_str());
    internet_address_list_add(g_mime_message_get_addresses(message, type), address);
    g_object_unref(address);
}

// Message ids as "<id>" joined by spaces; empty when the text holds none.
std::string rebuilt_ids(std::string_view text) {
    // With NULs turned into spaces, c_str() below hands over the whole text instead of ending at
    // the first one.
    std::string raw = header_safe(text);
    GMimeReferences* refs = g_mime_references_parse(nullptr, raw.c_str());
    std::string out;
    if (refs) {
        for (int i = 0; i < g_mime_references_length(refs); ++i) {
            const char* id = g_mime_references_get_message_id(refs, i);
            if (!id || !*id) continue;
            if (!out.empty()) out.push_back(' ');
            out += fmt::format("<{}>", id);
        }
        g_mime_references_free(refs);
    }
    return out;
}

// Text as it may go out: UTF-8 throughout, and no NUL byte, which SMTP refuses; both kinds of
// byte go as U+FFFD.
std::string sendable_text(std::string_view s) {
    // A NUL is valid UTF-8, so the repair doesn't cover it and the loop below replaces it.
    const std::string repaired = utf8::repair(s);
    std::string out;
    out.reserve(repaired.size());
    for (char c : repaired) {
        if (c == '\0') {
            utf8::append(out, utf8::replacement);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

GMimeDataWrapper* wrapper_for(const std::string& bytes) {
    // The stream copies the bytes and the wrapper references the stream, so neither depends on the
    // argument afterwards. The content is marked as unencoded; the encoding set on the part
    // applies when the message is written.
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_object_unref(stream);
    return wrapper;
}

} // namespace

std::string attach_read_error(std::string_view path, std::string_view error) {
    return fmt::format("Couldn't attach {}: {}", path, error);
}
std::string attach_error(std::string_view path) { return fmt::format("Couldn't attach {}", path); }
std::string build_error_text(std::string_view error) { return std::string(error); }

std::expected<Mailbox, std::string> parse_recipient(std::string_view text) {
    std::string_view t = trim(text);
    auto refuse = [&] { return std::unexpected(fmt::format("\"{}\" isn't an email address", t)); };
    if (t.empty() || has_line_break(t)) return refuse();
    // Find the '<' that opens the address, outside quoted strings.
    std::size_t open = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Skips the escaped character, so that an escaped quote doesn't end the quoted name.
        if (t[i] == '\\' && quoted) {
            ++i;
        } else if (t[i] == '"') {
            quoted = !quoted;
        } else if (t[i] == '<' && !quoted) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) {
        // Angle brackets, even quoted, would end the envelope's "<address>" early.
        if (t.find_first_of("<>") != std::string_view::npos || !is_addr_spec(t)) return refuse();
        return Mailbox{"", std::string(t)};
    }
    if (t.back() != '>') return refuse();
    // The text has its '<' at open and its '>' at the end, so the length can't wrap: 9 bytes with
    // open at 4 leave the 3 bytes from index 5.
    std::string_view address = t.substr(open + 1, t.size() - open - 2);
    if (address.find_first_of("<>") != std::string_view::npos || !is_addr_spec(address)) return refuse();
    // An address with nothing before its '<' gives an empty phrase, which is accepted as an empty
    // name.
    auto name = read_phrase(trim(t.substr(0, open)));
    if (!name) return refuse();
    return Mailbox{*name, std::string(address)};
}

// Cuts the text at commas, semicolons and line feeds outside quotes, then parses the pieces in
// order; the first bad one fails the whole list. Empty pieces are dropped, so two commas in a row
// do no harm and blank text gives an empty list rather than an error.
std::expected<std::vector<Mailbox>, std::string> split_recipients(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    auto finish = [&] {
        // trim returns a view into current, so the copy has to be made before the clear.
        std::string_view t = trim(current);
        if (!t.empty()) tokens.emplace_back(t);
        current.clear();
    };
    bool escaped = false; // the character after a backslash inside a quoted name
    for (char c : text) {
        if (escaped) {
            escaped = false;
            current.push_back(c);
        } else if (quoted && c == '\\') {
            escaped = true;
            // Backslashes and quotes stay in the token, because parse_recipient reads the quoting
            // again.
            current.push_back(c);
        } else if (c == '"') {
            quoted = !quoted;
            current.push_back(c);
        } else if (!quoted && (c == ',' || c == ';' || c == '\n')) {
            finish();
        } else {
            current.push_back(c);
        }
    }
    finish();
    std::vector<Mailbox> out;
    for (const auto& token : tokens) {
        auto box = parse_recipient(token);
        if (!box) return std::unexpected(box.error());
        out.push_back(std::move(*box));
    }
    return out;
}

std::string attachment_mime_type(std::string_view file_name) {
    auto dot = file_name.rfind('.');
    std::string ext;
    // A leading dot marks a hidden name, not an extension: ".pdf" has none, while "Report.PDF"
    // gives pdf. ".." is excluded by name because its last dot is at index 1.
    if (dot != std::string_view::npos && dot != 0 && file_name != "..") {
        ext = file_name.substr(dot + 1);
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"txt", "text/plain"},
        {"csv", "text/csv"},
        {"zip", "application/zip"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    };
    for (auto [e, type] : table)
        if (!ext.empty() && e == ext) return std::string(type);
    return "application/octet-stream";
}

std::expected<OutgoingMessage, std::string> build_outgoing_message(const Account& account,
                                                                   const ComposeWindow& compose) {
    ensure_gmime();
    OutgoingMessage out;
    // The display name is carried as a name, never parsed as address syntax; the address must be
    // one plain mailbox.
    if (has_line_break(account.name) || account.name.find_first_of("<>") != std::string::npos ||
        has_line_break(account.email) || account.email.find_first_of("<>") != std::string::npos ||
        !is_addr_spec(trim(account.email)))
        return std::unexpected(fmt::format("{} isn't a valid sender address", account.email));
    out.from = Mailbox{std::string(trim(account.name)), std::string(trim(account.email))};
    out.subject = std::string(trim(compose.subject));

    auto to = split_recipients(compose.to);
    if (!to) return std::unexpected(to.error());
    auto cc = split_recipients(compose.cc);
    if (!cc) return std::unexpected(cc.error());
    auto bcc = split_recipients(compose.bcc);
    if (!bcc) return std::unexpected(bcc.error());
    // One of the three lists is enough, so a mail with just Bcc recipients is built.
    if (to->empty() && cc->empty() && bcc->empty()) return std::unexpected(std::string("Add at least one recipient."));
    out.to = std::move(*to);
    out.cc = std::move(*cc);
    out.bcc = std::move(*bcc);

    // Read every attachment before building anything.
    struct Attachment {
        std::string name, type, bytes, shown;
    };
    std::vector<Attachment> attachments;
    for (const auto& path : compose.attachments) {
        std::string shown = path.string();
        auto bytes = read_file_bytes(path);
        if (!bytes) return std::unexpected(attach_read_error(shown, bytes.error().message()));
        // A file name may hold line breaks; in the part's header they would start new headers.
        std::string name = path.filename().empty() ? "attachment" : header_safe(sendable_text(path.filename().string()));
        // The type comes from the cleaned name; shown keeps the path as it was, for error texts.
        attachments.push_back({name, attachment_mime_type(name), std::move(*bytes), shown});
    }

    GObjectPtr<GMimeMessage> message(g_mime_message_new(FALSE));
    add_mailbox(message.p, GMIME_ADDRESS_TYPE_FROM, out.from);
    for (const auto& b : out.to) add_mailbox(message.p, GMIME_ADDRESS_TYPE_TO, b);
    for (const auto& b : out.cc) add_mailbox(message.p, GMIME_ADDRESS_TYPE_CC, b);
    // No header is written for Bcc, since it would show those recipients to the others; they join
    // the envelope list at the end.
    g_mime_message_set_subject(message.p, header_safe(out.subject).c_str(), "utf-8");
    if (compose.in_reply_to) {
        // A text in which GMime finds no message id leaves the header out.
        if (auto ids = rebuilt_ids(*compose.in_reply_to); !ids.empty())
            g_mime_object_set_header(GMIME_OBJECT(message.p), "In-Reply-To", ids.c_str(), nullptr);
    }
    if (compose.references) {
        if (auto ids = rebuilt_ids(*compose.references); !ids.empty())
            g_mime_object_set_header(GMIME_OBJECT(message.p), "References", ids.c_str(), nullptr);
    }
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message.p, now);
    g_date_time_unref(now);

    std::string body = compose.body;
    // The search starts again from the front after each cut, so "\r\r\n" ends as one "\n". CRLF
    // comes back when the message is written.
    for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;) body.replace(at, 2, "\n");
    body = sendable_text(body);
    GObjectPtr<GMimeTextPart> text(g_mime_text_part_new_with_subtype("plain"));
    {
        GMimeDataWrapper* wrapper = wrapper_for(body);
        g_mime_part_set_content(GMIME_PART(text.p), wrapper);
        g_object_unref(wrapper);
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(text.p), "charset", "utf-8");
        // The choice is made by looking at the content, so it has to follow
        // g_mime_part_set_content; the constraint keeps the part 7-bit for servers that take
        // nothing else.
        g_mime_part_set_content_encoding(
            GMIME_PART(text.p), g_mime_part_get_best_content_encoding(GMIME_PART(text.p), GMIME_ENCODING_CONSTRAINT_7BIT));
    }
    if (attachments.empty()) {
        g_mime_message_set_mime_part(message.p, GMIME_OBJECT(text.p));
    } else {
        GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        // Added first, so that the text comes before the attachments. The multipart takes its own
        // reference, as the message does below, so the owners here can give up theirs at the end
        // of their scopes.
        g_mime_multipart_add(mixed.p, GMIME_OBJECT(text.p));
        for (const auto& a : attachments) {
            auto slash = a.type.find('/');
            GObjectPtr<GMimePart> part(
                g_mime_part_new_with_type(a.type.substr(0, slash).c_str(), a.type.substr(slash + 1).c_str()));
            // The owners above free the unfinished message on this return.
            if (!part.p) return std::unexpected(attach_error(a.shown));
            GMimeDataWrapper* wrapper = wrapper_for(a.bytes);
            g_mime_part_set_content(part.p, wrapper);
            g_object_unref(wrapper);
            g_mime_object_set_disposition(GMIME_OBJECT(part.p), GMIME_DISPOSITION_ATTACHMENT);
            g_mime_part_set_filename(part.p, a.name.c_str());
            // Base64 also keeps the file's bytes out of reach of the CRLF conversion at write
            // time.
            g_mime_part_set_content_encoding(part.p, GMIME_CONTENT_ENCODING_BASE64);
            g_mime_multipart_add(mixed.p, GMIME_OBJECT(part.p));
        }
        g_mime_message_set_mime_part(message.p, GMIME_OBJECT(mixed.p));
    }

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    gint64 written = g_mime_object_write_to_stream(GMIME_OBJECT(message.p), options, stream.p);
    g_mime_format_options_free(options);
    if (written < 0) return std::unexpected(build_error_text("the message could not be written"));
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.p));
    // Copied out while stream still owns the array.
    out.bytes.assign(reinterpret_cast<const char*>(array->data), array->len);

    out.envelope_sender = out.from.address;
    // The order is To, Cc, Bcc, and an address given twice is listed twice.
    for (const auto* list : {&out.to, &out.cc, &out.bcc})
        for (const auto& b : *list) out.envelope_recipients.push_back(b.address);
    return out;
}

} // namespace vantrel::mail
