// Messages through GMime, with our own handling where GMime's reading differs from what mail
// needs: repeated headers (the last one counts), "Content-Type: text" without subtype, unknown
// charsets (repaired UTF-8) and dates before 1970.
#include "parse/message.hpp"
#include "vantrel/utf8.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "parse/date.hpp"
#include "parse/mime_params.hpp"
#include "parse/text.hpp"

namespace vantrel::mail {
namespace {

void ensure_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

template <class T>
struct GObjectPtr {
    T* p = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T* ptr) : p(ptr) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { if (p) g_object_unref(p); }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

struct GFreeString {
    char* p;
    explicit GFreeString(char* ptr) : p(ptr) {}
    GFreeString(const GFreeString&) = delete;
    GFreeString& operator=(const GFreeString&) = delete;
    ~GFreeString() { g_free(p); }
    std::string str() const { return p ? utf8::repair(p) : std::string(); }
};

// GMime reads these fields into address lists while it builds a message (the inner messages of
// attachments too), one nested call per group ("name:"), so tens of thousands of nested groups
// in one field overflow the stack. No real address list has this many colons.
constexpr std::string_view address_fields[] = {"from", "sender", "reply-to", "to", "cc", "bcc"};
constexpr std::size_t max_address_field_colons = 1000;

// Where the value starts when `line` starts the field `name` ("To:", "cc :"), else 0.
std::size_t field_value_start(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || g_ascii_strncasecmp(line.data(), name.data(), name.size()) != 0) return 0;
    std::size_t i = name.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == ':' ? i + 1 : 0;
}

bool is_address_field(std::string_view line) {
    return std::any_of(std::begin(address_fields), std::end(address_fields),
                       [&](std::string_view name) { return field_value_start(line, name) != 0; });
}

// Whether a Content-Type field names an attached message, whose own header block follows.
bool declares_message(std::string_view field) {
    const std::size_t start = field_value_start(field, "content-type");
    if (start == 0) return false;
    const std::string_view value = trim_white_space(field.substr(start));
    return value.size() >= 8 && g_ascii_strncasecmp(value.data(), "message/", 8) == 0;
}

// A copy in which every address field (with its folded lines) holding more colons than the
// bound is renamed, "To:" to "Xo:", so that GMime takes it for an unknown field; none when no
// field needs it. Only header blocks are looked at: the message's own, the one after any line
// starting with "--" (every boundary does) and the one after a message part's header block;
// everything else is left as it is.
std::optional<std::string> defuse_address_fields(std::string_view raw) {
    std::optional<std::string> out;
    const auto line_end = [&](std::size_t from) {
        const std::size_t eol = raw.find('\n', from);
        return eol == std::string_view::npos ? raw.size() : eol + 1;
    };
    bool in_header = true;
    bool message_follows = false;
    for (std::size_t pos = 0; pos < raw.size();) {
        std::size_t end = line_end(pos);
        const std::string_view line = raw.substr(pos, end - pos);
        if (!in_header) {
            in_header = line.starts_with("--");
            pos = end;
            continue;
        }
        if (line == "\n" || line == "\r\n") {
            in_header = std::exchange(message_follows, false);
            pos = end;
            continue;
        }
        while (end < raw.size() && (raw[end] == ' ' || raw[end] == '\t')) end = line_end(end);
        const std::string_view field = raw.substr(pos, end - pos);
        message_follows = message_follows || declares_message(field);
        if (is_address_field(field) &&
            static_cast<std::size_t>(std::count(field.begin(), field.end(), ':')) > max_address_field_colons) {
            if (!out) out.emplace(raw);
            (*out)[pos] = 'X';
        }
        pos = end;
    }
    return out;
}

// The length of the message's own header block, up to and including the empty line that ends it.
std::size_t header_block_size(std::string_view raw) {
    for (std::size_t pos = 0; pos < raw.size();) {
        const std::size_t eol = raw.find('\n', pos);
        if (eol == std::string_view::npos) return raw.size();
        const std::string_view line = raw.substr(pos, eol - pos);
        if (line.empty() || line == "\r") return eol + 1;
        pos = eol + 1;
    }
    return raw.size();
}

// A NUL byte ends GMime's reading of a header field (the rest of the field is lost), so in the
// message's header block it is read as a space, as other mail readers do. Bodies keep theirs.
std::optional<std::string> header_nuls_as_spaces(std::string_view raw) {
    const std::size_t size = header_block_size(raw);
    if (raw.substr(0, size).find('\0') == std::string_view::npos) return std::nullopt;
    std::string out(raw);
    std::replace(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size), '\0', ' ');
    return out;
}

GObjectPtr<GMimeMessage> parse_raw(std::string_view raw) {
    ensure_gmime();
    if (raw.empty()) return {};
    const auto spaced = header_nuls_as_spaces(raw);
    if (spaced) raw = *spaced;
    const auto defused = defuse_address_fields(raw);
    if (defused) raw = *defused;
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return GObjectPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

// The raw value of the last occurrence of a header, unfolded; none when absent.
std::optional<std::string> last_header(GMimeObject* obj, const char* name) {
    GMimeHeaderList* list = g_mime_object_get_header_list(obj);
    if (!list) return std::nullopt;
    for (int i = g_mime_header_list_get_count(list) - 1; i >= 0; --i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const char* hname = g_mime_header_get_name(h);
        if (!hname || g_ascii_strcasecmp(hname, name) != 0) continue;
        const char* raw = g_mime_header_get_raw_value(h);
        GFreeString unfolded(g_mime_utils_header_unfold(raw ? raw : ""));
        return unfolded.p ? std::string(unfolded.p) : std::string();
    }
    return std::nullopt;
}

std::string decoded_text_value(const std::optional<std::string>& raw) {
    if (!raw) return {};
    GFreeString decoded(g_mime_utils_header_decode_text(nullptr, raw->c_str()));
    std::string s = decoded.str();
    const auto first = s.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first);
}

void collect_addresses(InternetAddressList* list, std::vector<Address>& out) {
    if (!list) return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            collect_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(ia)) continue;
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
        if (!addr || !*addr) continue;
        const char* name = internet_address_get_name(ia);
        out.emplace_back(name ? utf8::repair(name) : std::string(), utf8::repair(addr));
    }
}

// GMime nests a group inside a group when a member starts one; the fields GMime reads are
// bounded in depth by defuse_address_fields.
std::vector<Address> address_value(const std::optional<std::string>& raw) {
    std::vector<Address> out;
    if (!raw) return out;
    GObjectPtr<InternetAddressList> list(internet_address_list_parse(nullptr, raw->c_str()));
    collect_addresses(list.get(), out);
    return out;
}

// A part's media type from its own header: GMime turns a bare "text" into octet-stream.
struct MediaType {
    std::string type = "text";
    std::string subtype = "plain";
    bool has_header = false;
    bool has_subtype = true;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
    return s;
}

MediaType media_type(GMimeObject* part) {
    MediaType m;
    const auto raw = last_header(part, "Content-Type");
    if (!raw) return m;
    std::string value = *raw;
    value = value.substr(0, value.find(';'));
    const auto strip = [](std::string s) {
        const auto b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) return std::string();
        const auto e = s.find_last_not_of(" \t\r\n");
        return s.substr(b, e - b + 1);
    };
    const auto slash = value.find('/');
    std::string type = lower(strip(value.substr(0, slash)));
    std::string subtype = slash == std::string::npos ? std::string() : lower(strip(value.substr(slash + 1)));
    if (type.empty()) return m; // unreadable: the default for a body part
    m.has_header = true;
    m.type = type;
    m.has_subtype = !subtype.empty();
    m.subtype = m.has_subtype ? subtype : (type == "text" ? "plain" : "octet-stream");
    return m;
}

std::string decoded_bytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GObjectPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, mem.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return bytes && bytes->len ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
}

// The decoded text of a text part in UTF-8; an unknown or lying charset gives repaired UTF-8.
std::string decoded_text(GMimePart* part) {
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    return charset_to_utf8(decoded_bytes(part), charset ? charset : "");
}

std::string serialized(GMimeObject* obj) {
    GObjectPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(obj, nullptr, mem.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return bytes && bytes->len ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
}

// The parts of a message sorted the way mail readers list them.
struct Walk {
    std::vector<GMimePart*> text_bodies; // text/plain or text/html parts
    std::vector<GMimePart*> html_bodies;
    std::vector<GMimeObject*> attachments;
};

bool is_attachment_disposition(GMimeObject* part) {
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(part);
    return d && g_mime_content_disposition_is_attachment(d);
}

struct TextKind {
    bool plain = false;
    bool html = false;
};

TextKind text_kind(GMimeObject* part) {
    if (!GMIME_IS_PART(part) || GMIME_IS_MULTIPART(part)) return {};
    const MediaType m = media_type(part);
    if (m.type != "text") return {};
    return {m.subtype == "plain", m.subtype == "html"};
}

// Iterative, so that a message of thousands of nested multiparts costs no stack.
void walk_message(GMimeObject* root, Walk& w) {
    std::vector<GMimeObject*> stack{root};
    while (!stack.empty()) {
        GMimeObject* obj = stack.back();
        stack.pop_back();
        if (!obj) continue;
        if (GMIME_IS_MULTIPART(obj)) {
            GMimeMultipart* mp = GMIME_MULTIPART(obj);
            const int n = g_mime_multipart_get_count(mp);
            if (media_type(obj).subtype == "alternative") {
                // Plain parts join the text list and HTML parts the HTML list; when only one kind is
                // present, its parts join both. Nested multiparts are walked as usual. The HTML
                // of an alternative often sits one level down, in a multipart/related with its
                // images, and still counts as the alternative's HTML. (One level only, so that
                // nested alternatives cost linear time.)
                bool has_plain = false, has_html = false;
                const auto note = [&](GMimeObject* part, bool nested) {
                    if (nested && is_attachment_disposition(part)) return;
                    const TextKind k = text_kind(part);
                    has_plain = has_plain || k.plain;
                    has_html = has_html || k.html;
                };
                for (int i = 0; i < n; ++i) {
                    GMimeObject* child = g_mime_multipart_get_part(mp, i);
                    note(child, false);
                    if (!GMIME_IS_MULTIPART(child)) continue;
                    GMimeMultipart* inner = GMIME_MULTIPART(child);
                    for (int j = 0, m = g_mime_multipart_get_count(inner); j < m; ++j)
                        note(g_mime_multipart_get_part(inner, j), true);
                }
                std::vector<GMimeObject*> nested;
                for (int i = 0; i < n; ++i) {
                    GMimeObject* child = g_mime_multipart_get_part(mp, i);
                    const TextKind k = text_kind(child);
                    if (k.plain || k.html) {
                        GMimePart* part = GMIME_PART(child);
                        if (k.plain || !has_plain) w.text_bodies.push_back(part);
                        if (k.html || !has_html) w.html_bodies.push_back(part);
                    } else if (GMIME_IS_MULTIPART(child)) {
                        nested.push_back(child);
                    } else {
                        w.attachments.push_back(child);
                    }
                }
                stack.insert(stack.end(), nested.rbegin(), nested.rend());
                continue;
            }
            for (int i = n - 1; i >= 0; --i) stack.push_back(g_mime_multipart_get_part(mp, i));
            continue;
        }
        const TextKind k = text_kind(obj);
        if ((k.plain || k.html) && !is_attachment_disposition(obj)) {
            w.text_bodies.push_back(GMIME_PART(obj));
            w.html_bodies.push_back(GMIME_PART(obj));
            continue;
        }
        w.attachments.push_back(obj);
    }
}

// Whether the raw bytes hold anything after the header block.
bool has_body_section(std::string_view raw) {
    std::size_t end = raw.find("\r\n\r\n");
    std::size_t skip = 4;
    const std::size_t lf = raw.find("\n\n");
    if (lf != std::string_view::npos && (end == std::string_view::npos || lf < end)) { end = lf; skip = 2; }
    if (end == std::string_view::npos) return false;
    return end + skip < raw.size();
}

// A parameter split into numbered sections, joined in section order: GMime joins them in the
// order written, keeping the charset prefix of a first section that comes later.
std::optional<std::string> sectioned_parameter(GMimeObject* part, const char* field, const char* name) {
    const auto value = last_header(part, field);
    if (!value || !has_parameter_sections(*value, name)) return std::nullopt;
    return mime_parameter(*value, name);
}

std::string part_name(GMimeObject* part, std::uint64_t index) {
    std::optional<std::string> sectioned = sectioned_parameter(part, "Content-Disposition", "filename");
    const char* name = sectioned ? sectioned->c_str() : g_mime_object_get_content_disposition_parameter(part, "filename");
    if (!name || !*name) {
        sectioned = sectioned_parameter(part, "Content-Type", "name");
        name = sectioned ? sectioned->c_str() : g_mime_object_get_content_type_parameter(part, "name");
    }
    std::string decoded;
    if (name && *name) {
        // Senders put encoded words into parameters, which the standard does not allow but
        // every reader accepts.
        GFreeString d(g_mime_utils_header_decode_text(nullptr, name));
        decoded = d.str();
    }
    return safe_attachment_name(decoded, index + 1);
}

AttachmentInfo attachment_info(GMimeObject* part, std::uint64_t index) {
    AttachmentInfo info;
    info.index = index;
    info.name = part_name(part, index);
    const MediaType m = media_type(part);
    info.mime = m.has_header ? fmt::format("{}/{}", m.type, m.has_subtype ? m.subtype : "octet-stream")
                             : std::string("application/octet-stream");
    if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        info.size = inner ? serialized(GMIME_OBJECT(inner)).size() : 0;
    } else if (GMIME_IS_PART(part)) {
        const TextKind k = text_kind(part);
        info.size = (k.plain || k.html) ? decoded_text(GMIME_PART(part)).size() : decoded_bytes(GMIME_PART(part)).size();
    }
    return info;
}

std::string trim_copy(std::string_view s) { return std::string(trim_white_space(s)); }

// The header fields of the record, from `last(name)`: the unfolded raw value of the field's
// last occurrence, none when absent.
template <class Last>
void read_header_fields(ParsedMessage& m, Last&& last) {
    m.subject = decoded_text_value(last("Subject"));
    const auto from = address_value(last("From"));
    if (!from.empty()) {
        m.from_name = from.front().first;
        m.from_addr = from.front().second;
    }
    m.to = address_value(last("To"));
    m.cc = address_value(last("Cc"));
    m.reply_to = address_value(last("Reply-To"));
    if (const auto id = last("Message-ID")) {
        GFreeString decoded(g_mime_utils_decode_message_id(id->c_str()));
        m.message_id = decoded.p ? decoded.str() : trim_copy(*id);
    }
    if (const auto refs = last("References")) {
        GMimeReferences* list = g_mime_references_parse(nullptr, refs->c_str());
        if (list) {
            const int n = g_mime_references_length(list);
            for (int i = 0; i < n; ++i) {
                if (!m.refs.empty()) m.refs += ' ';
                m.refs += fmt::format("<{}>", utf8::repair(g_mime_references_get_message_id(list, i)));
            }
            g_mime_references_free(list);
        }
    }
    if (const auto date = last("Date")) m.date = parse_mail_date(*date).value_or(0);
}

// A header block read without GMime's message tree, whose building and freeing cost most of a
// header's parse. The fields are cut as GMime cuts them (name up to the colon, raw value up to
// the end of the field's last folded line), so the same decoders give the same record. None
// when the block is not plainly well formed: GMime then reads it.
struct RawField {
    std::string_view name;
    std::string_view raw;
};

std::optional<std::vector<RawField>> split_header_block(std::string_view block) {
    std::vector<RawField> fields;
    for (std::size_t pos = 0; pos < block.size();) {
        std::size_t eol = block.find('\n', pos);
        const std::size_t next = eol == std::string_view::npos ? block.size() : eol + 1;
        const std::string_view line = block.substr(pos, next - pos);
        const std::string_view text = line.substr(0, line.size() - (line.ends_with("\r\n") ? 2 : line.ends_with('\n') ? 1 : 0));
        if (text.find('\r') != std::string_view::npos) return std::nullopt; // a bare CR
        if (text.empty()) {
            if (next != block.size()) return std::nullopt; // the block ends at its empty line
            break;
        }
        if (text.front() == ' ' || text.front() == '\t') {
            if (fields.empty()) return std::nullopt;
            RawField& f = fields.back(); // a folded line continues the field
            f.raw = std::string_view(f.raw.data(), static_cast<std::size_t>(block.data() + next - f.raw.data()));
            pos = next;
            continue;
        }
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::string_view name = text.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c > 32 && c < 127; }))
            return std::nullopt;
        fields.push_back({name, block.substr(pos + colon + 1, next - pos - colon - 1)});
        pos = next;
    }
    return fields;
}

std::optional<ParsedMessage> parse_header_block(std::string_view raw) {
    const auto fields = split_header_block(raw);
    if (!fields) return std::nullopt;
    ensure_gmime();
    ParsedMessage m;
    read_header_fields(m, [&](const char* name) -> std::optional<std::string> {
        const bool address = std::any_of(std::begin(address_fields), std::end(address_fields),
                                         [&](std::string_view a) { return g_ascii_strcasecmp(std::string(a).c_str(), name) == 0; });
        for (auto it = fields->rbegin(); it != fields->rend(); ++it) {
            if (it->name.size() != std::strlen(name) || g_ascii_strncasecmp(it->name.data(), name, it->name.size()) != 0)
                continue;
            // Fields with too many colons are hidden from GMime (defuse_address_fields).
            if (address && static_cast<std::size_t>(std::count(it->raw.begin(), it->raw.end(), ':')) + 1 >
                               max_address_field_colons)
                continue;
            const std::string value(it->raw);
            GFreeString unfolded(g_mime_utils_header_unfold(value.c_str()));
            return unfolded.p ? std::string(unfolded.p) : std::string();
        }
        return std::nullopt;
    });
    return m;
}

} // namespace

ParsedMessage parse_message(std::string_view raw) {
    if (!raw.empty() && !has_body_section(raw)) {
        // A header block alone, as the check fetches thousands of them.
        const auto spaced = header_nuls_as_spaces(raw);
        if (auto m = parse_header_block(spaced ? std::string_view(*spaced) : raw)) return *m;
    }
    ParsedMessage m;
    auto message = parse_raw(raw);
    if (!message) return m;
    GMimeObject* top = GMIME_OBJECT(message.get());

    read_header_fields(m, [top](const char* name) { return last_header(top, name); });

    GMimeObject* body = g_mime_message_get_mime_part(message.get());
    if (!body || !has_body_section(raw)) return m;
    Walk w;
    walk_message(body, w);

    if (!w.html_bodies.empty()) {
        GMimePart* part = w.html_bodies.front();
        const std::string content = decoded_text(part);
        m.html = text_kind(GMIME_OBJECT(part)).html ? content : plain_to_html(content);
    }
    if (!w.text_bodies.empty()) {
        GMimePart* part = w.text_bodies.front();
        const std::string content = decoded_text(part);
        if (text_kind(GMIME_OBJECT(part)).html) m.text = html_to_text(content, 100).value_or(content);
        else m.text = content;
    }
    if (m.html) {
        const std::string trimmed = trim_copy(m.text);
        if (trimmed.empty() || trimmed.front() == '<') m.text = html_to_text(*m.html, 100).value_or(*m.html);
    }
    for (std::size_t i = 0; i < w.attachments.size(); ++i) m.attachments.push_back(attachment_info(w.attachments[i], i));
    m.snippet = make_snippet(m.text);
    return m;
}

std::optional<std::string> attachment_bytes(std::string_view raw, std::uint64_t index) {
    auto message = parse_raw(raw);
    if (!message || !has_body_section(raw)) return std::nullopt;
    GMimeObject* body = g_mime_message_get_mime_part(message.get());
    if (!body) return std::nullopt;
    Walk w;
    walk_message(body, w);
    if (index >= w.attachments.size()) return std::nullopt;
    GMimeObject* part = w.attachments[index];
    if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        return inner ? serialized(GMIME_OBJECT(inner)) : std::string();
    }
    if (GMIME_IS_PART(part)) {
        const TextKind k = text_kind(part);
        return (k.plain || k.html) ? decoded_text(GMIME_PART(part)) : decoded_bytes(GMIME_PART(part));
    }
    return std::string();
}

} // namespace vantrel::mail
