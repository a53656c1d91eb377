/*
 * Builds three kinds of display text: a plain body wrapped as HTML, a one-line preview and a file
 * name for an attachment. The preview and the name walk their input with for_each_char, where an
 * ill-formed byte arrives as -1; the preview shows U+FFFD for it, the name leaves it out.
 */
#include "parse/text.hpp"

#include "parse/message.hpp"

#include <algorithm>

#include <unicode/uchar.h>

namespace vantrel::mail {
std::string plain_to_html(std::string_view text) {
    std::string out = "<html><body>";
    for (char c : text) {
        // Dropping the carriage return makes CR LF a single <br/>.
        if (c == '\r') continue;
        if (c == '\n') out += "<br/>";
        else if (c == '<') out += "&lt;";
        else out += c;
    }
    out += "</body></html>";
    return out;
}

std::string make_snippet(std::string_view text) {
    std::string joined;
    bool gap = false;
    std::size_t chars = 0;
    bool cut = false;
    for_each_char(text, [&](UChar32 c, std::string_view raw) {
        if (cut) return;
        if (c >= 0 && u_isUWhiteSpace(c)) {
            // White space is only remembered here and written before the next visible character,
            // so none appears at the start or the end.
            gap = !joined.empty();
            return;
        }
        if (gap) {
            if (chars == 160) { cut = true; return; }
            joined += ' ';
            ++chars;
            gap = false;
        }
        // The cut is made only when a further character arrives, so a text of exactly 160
        // characters gets no ellipsis.
        if (chars == 160) { cut = true; return; }
        joined += c < 0 ? std::string_view("\xEF\xBF\xBD") : raw;
        ++chars;
    });
    if (cut) joined += "\u2026";
    return joined;
}

std::string safe_attachment_name(std::string_view name, std::uint64_t number) {
    // Only the last path component counts, whichever separator the sender used.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // Direction marks and overrides go too: "invoice\u202Egpj.exe" would show as "invoiceexe.jpg".
    const auto is_direction_control = [](UChar32 c) {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    };
    std::string out;
    for_each_char(name, [&](UChar32 c, std::string_view raw) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) return; // also invalid
        if (is_direction_control(c)) return;
        out += raw;
    });
    // Runs after the filter, since removing a control character can bring a dot to the front. A
    // name like ".." ends up empty and takes the numbered fallback.
    const auto first = out.find_first_not_of(". ");
    out.erase(0, first == std::string::npos ? out.size() : first);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.size() > 255) {
        // Cut at a character boundary, keeping the extension when it is short.
        std::string ext;
        // The 16 bytes include the dot. A 300-byte name ending in ".pdf" keeps at most 251 bytes
        // of its start plus those 4.
        if (const auto dot = out.rfind('.'); dot != std::string::npos && out.size() - dot <= 16) ext = out.substr(dot);
        out = std::string(utf8::cut_at_bytes(out, 255 - ext.size())) + ext;
    }
    if (out.empty()) return "attachment-" + std::to_string(number);
    return out;
}

} // namespace vantrel::mail
