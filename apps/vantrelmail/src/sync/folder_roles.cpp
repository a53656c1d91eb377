/*
 * Sorts listed mailboxes into roles and turns their raw names into readable ones. A role comes
 * from the server's attributes or, failing those, from the last part of the name. The display name
 * is fixed for the common roles; otherwise known prefixes are cut off and the rest is decoded from
 * modified UTF-7, through base64 digits and UTF-16 units, to UTF-8.
 */
#include "sync/folder_roles.hpp"
#include "vantrel/utf8.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace vantrel::mail {
namespace {

// Changes A to Z only and ignores the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Standard attributes are known without regard to case and named canonically; others as received.
std::string attribute_name(std::string_view attribute) {
    static constexpr std::array<std::string_view, 11> standard = {
        "NoInferiors", "NoSelect", "Marked", "Unmarked", "All", "Archive",
        "Drafts",      "Flagged",  "Junk",   "Sent",     "Trash"};
    // A match loses its backslash: "\noselect" becomes "NoSelect". An unknown attribute keeps it.
    if (!attribute.empty() && attribute[0] == '\\') {
        std::string lower = ascii_lower(attribute.substr(1));
        for (auto name : standard)
            if (ascii_lower(name) == lower) return std::string(name);
    }
    return std::string(attribute);
}

bool has(const std::vector<std::string>& names, std::string_view what) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n.find(what) != std::string::npos; });
}

bool one_of(std::string_view leaf, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), leaf) != names.end();
}

void append_utf16(std::string& out, const std::vector<char16_t>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        // A high surrogate followed by a low one makes one character: D83D DE00 gives 10000 + (3D
        // << 10) + 200 = 1F600 (hex). A surrogate without its partner becomes U+FFFD, since UTF-8
        // cannot encode it.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            utf8::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            utf8::append(out, 0xFFFD);
        } else {
            utf8::append(out, u);
        }
    }
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    // Modified UTF-7 has a comma where ordinary base64 has a slash, which is often the hierarchy
    // separator in mailbox names.
    if (c == ',') return 63;
    return -1;
}

} // namespace

std::optional<std::string> folder_role(const ListEntry& entry) {
    std::vector<std::string> names;
    for (const auto& a : entry.attributes) names.push_back(attribute_name(a));
    if (has(names, "NoSelect")) return std::nullopt;
    std::string lower = ascii_lower(entry.name);
    // Both separators are tried, whichever the server uses: "INBOX/Sent Items" has the leaf "sent
    // items" and so the role "sent". The inbox is compared by its whole name, so a subfolder
    // called "inbox" does not take that role.
    auto cut = lower.find_last_of("/.");
    std::string leaf = cut == std::string::npos ? lower : lower.substr(cut + 1);
    if (lower == "inbox") return "inbox";
    // The first match wins, and each line tests attribute and name together: a folder named "Sent"
    // is "sent" even if it carries the Archive attribute.
    if (has(names, "Sent") || one_of(leaf, {"sent", "sent mail", "sent items", "sent messages"})) return "sent";
    if (has(names, "Drafts") || one_of(leaf, {"draft", "drafts"})) return "drafts";
    if (has(names, "Trash") || one_of(leaf, {"bin", "trash", "deleted items", "deleted messages"})) return "trash";
    if (has(names, "Junk") || one_of(leaf, {"junk", "spam", "bulk mail", "junk email", "junk e-mail"})) return "junk";
    if (has(names, "Archive") || one_of(leaf, {"archive", "archives"})) return "archive";
    if (has(names, "All")) return "all";
    if (has(names, "Flagged")) return "starred";
    if (leaf == "important") return "important";
    if (leaf == "starred") return "starred";
    // An empty role is an ordinary folder that can be selected, unlike the nullopt above.
    return std::string();
}

std::optional<std::string> decode_modified_utf7(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out.push_back(s[i++]);
            continue;
        }
        auto dash = s.find('-', i + 1);
        // An ampersand that no dash closes is kept as plain text with all that follows it.
        if (dash == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        if (dash == i + 1) {
            out.push_back('&');
            i = dash + 1;
            continue;
        }
        std::vector<char16_t> units;
        std::uint32_t bits = 0;
        int count = 0;
        for (std::size_t j = i + 1; j < dash; ++j) {
            int v = base64_value(s[j]);
            if (v < 0) return std::nullopt;
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            count += 6;
            // Each digit adds 6 bits, and a unit leaves once 16 are there. For "&AOk-" the digits
            // 0, 14 and 36 give 18 bits with the value 932; dropping the low 2 leaves 233, which
            // is "é". Bits left over at the end of the run are ignored.
            if (count >= 16) {
                count -= 16;
                units.push_back(static_cast<char16_t>((bits >> count) & 0xFFFF));
            }
            bits &= (1u << count) - 1;
        }
        append_utf16(out, units);
        i = dash + 1;
    }
    return out;
}

std::string folder_display_name(std::string_view role, std::string_view raw_name) {
    if (role == "sent") return "Sent";
    if (role == "junk") return "Spam";
    if (role == "inbox") return "Inbox";
    if (role == "trash") return "Trash";
    if (role == "drafts") return "Drafts";
    if (role == "archive") return "Archive";
    std::string_view s = raw_name;
    // Roles without a fixed name come here too: "[Gmail]/All Mail" is shown as "All Mail".
    // Repeated prefixes are all removed.
    for (std::string_view prefix : {"[Gmail]/", "INBOX.", "INBOX/"})
        while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
    if (auto decoded = decode_modified_utf7(s)) return *decoded;
    return std::string(s);
}

} // namespace vantrel::mail
