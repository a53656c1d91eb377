#pragma once
// Raw RFC 5322 bytes (a whole message or its header alone) to the fields the store and the window
// need. Pure; callable from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::mail {

using Address = std::pair<std::string, std::string>; // display name (may be empty), address

struct AttachmentInfo {
    std::string name; // a safe base name: no folders, no control characters, no leading dot
    std::string mime;
    std::uint64_t size = 0;
    std::uint64_t index = 0;
    bool operator==(const AttachmentInfo&) const = default;
};

struct ParsedMessage {
    std::string subject;
    std::string from_name;
    std::string from_addr;
    std::vector<Address> to;
    std::vector<Address> cc;
    std::vector<Address> reply_to;
    std::string message_id;
    std::string refs;
    std::string text;
    std::vector<AttachmentInfo> attachments;
    std::string snippet;
    std::optional<std::string> html;
    std::int64_t date = 0;
    bool operator==(const ParsedMessage&) const = default;
};

// Never fails: input that is not a message gives the empty record.
ParsedMessage parse_message(std::string_view raw);

// The decoded contents of attachment `index`; none when there is no such attachment.
std::optional<std::string> attachment_bytes(std::string_view raw, std::uint64_t index);

// One-line preview: white space runs become one space, cut at 160 characters with "…".
std::string make_snippet(std::string_view text);

// A name that is safe to save under inside a chosen folder; "attachment-{n}" when nothing is left.
std::string safe_attachment_name(std::string_view name, std::uint64_t number);

} // namespace vantrel::mail
