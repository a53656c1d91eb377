/*
 * Pulls one named parameter out of a MIME header field and returns it as UTF-8. split_params cuts
 * the field into attribute and value pairs, section_of recognises the numbered pieces of the
 * wanted name, and mime_parameter picks the form to use and joins it. Numbered sections win over a
 * single "name*", which wins over a plain "name". Percent escapes are undone before
 * charset_to_utf8 runs, because they stand for bytes in the sender's charset. Every value handed
 * back has passed through utf8::repair.
 */
#include "parse/mime_params.hpp"

#include "parse/text.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

namespace vantrel::mail {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The attribute is a view into the field text, so a Param must not outlive it; the value is a copy
// because removing backslashes changes it.
struct Param {
    std::string_view attribute; // as written, "filename*0*" included
    std::string value;          // unquoted
};

// The parameters after the field's first value, in the order written.
std::vector<Param> split_params(std::string_view v) {
    std::vector<Param> out;
    std::size_t i = 0;
    // Skip the value itself ("attachment", "text/plain").
    bool quoted = false;
    // A ';' inside quotes does not end the value. A trailing backslash can carry i past the end,
    // which the i < v.size() test below tolerates.
    for (; i < v.size() && (quoted || v[i] != ';'); ++i) {
        if (v[i] == '"') quoted = !quoted;
        else if (quoted && v[i] == '\\') ++i;
    }
    while (i < v.size()) {
        ++i; // the ';'
        const std::size_t eq = v.find_first_of("=;", i);
        // A piece without '=' is dropped: in "inline; foo; a=b" the search stops at the ';' after
        // foo, and i stays there for the next round to step over.
        if (eq == std::string_view::npos || v[eq] == ';') {
            i = eq == std::string_view::npos ? v.size() : eq;
            continue;
        }
        Param p{trim(v.substr(i, eq - i)), {}};
        i = eq + 1;
        while (i < v.size() && space(v[i])) ++i;
        if (i < v.size() && v[i] == '"') {
            for (++i; i < v.size() && v[i] != '"'; ++i) {
                if (v[i] == '\\' && i + 1 < v.size()) ++i;
                p.value += v[i];
            }
            // Steps over the closing quote, then ignores whatever stands between it and the next
            // ';'.
            if (i < v.size()) ++i;
            while (i < v.size() && v[i] != ';') ++i;
        } else {
            // With no further ';' find gives npos, and min turns that into the end of the field.
            const std::size_t end = std::min(v.find(';', i), v.size());
            p.value = std::string(trim(v.substr(i, end - i)));
            i = end;
        }
        if (!p.attribute.empty()) out.push_back(std::move(p));
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits after it is copied as it stands, so "100%" survives; "%E9" becomes
// the single byte 14 * 16 + 9 = 233.
std::string percent_decoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// "charset'language'value": the charset and the value; none without both quotes.
std::optional<std::pair<std::string, std::string_view>> split_charset(std::string_view s) {
    const std::size_t first = s.find('\'');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = s.find('\'', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // For "iso-8859-1'fr'caf%E9" this gives "iso-8859-1" and "caf%E9"; the language is dropped.
    // The second half is a view into s, still percent-encoded.
    return std::pair{std::string(s.substr(0, first)), s.substr(second + 1)};
}

// For "name*3*" and name "name": the section number and whether it is encoded.
struct Section {
    unsigned number = 0;
    bool encoded = false;
};
std::optional<Section> section_of(std::string_view attribute, std::string_view name) {
    // At least one character must follow the '*', so a bare "name*" is refused here and left to
    // mime_parameter's extended case. The length test also keeps the index below in range.
    if (attribute.size() <= name.size() + 1 || !iequals(attribute.substr(0, name.size()), name) ||
        attribute[name.size()] != '*')
        return std::nullopt;
    std::string_view rest = attribute.substr(name.size() + 1);
    Section s;
    if (rest.ends_with('*')) {
        s.encoded = true;
        rest.remove_suffix(1);
    }
    // Six digits at most always fit the number; the end check below refuses leftovers such as
    // "1x".
    if (rest.empty() || rest.size() > 6) return std::nullopt;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), s.number);
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return s;
}

} // namespace

std::string charset_to_utf8(std::string_view bytes, std::string_view charset_name) {
    const std::string charset(charset_name);
    if (!charset.empty() && g_ascii_strcasecmp(charset.c_str(), "utf-8") != 0 &&
        g_ascii_strcasecmp(charset.c_str(), "utf8") != 0 && g_ascii_strcasecmp(charset.c_str(), "us-ascii") != 0) {
        const char* iconv_name = g_mime_charset_iconv_name(charset.c_str());
        gsize written = 0;
        GError* error = nullptr;
        // g_convert returns null for an unknown charset or bytes it cannot convert; the original
        // bytes are then repaired as UTF-8 at the bottom. A non-null result is ours to g_free,
        // after the copy is made.
        gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                     iconv_name ? iconv_name : charset.c_str(), nullptr, &written, &error);
        if (error) g_error_free(error);
        if (converted) {
            std::string out = utf8::repair(std::string_view(converted, written));
            g_free(converted);
            return out;
        }
    }
    return utf8::repair(bytes);
}

bool has_parameter_sections(std::string_view field_value, std::string_view name) {
    const auto params = split_params(field_value);
    return std::any_of(params.begin(), params.end(), [&](const Param& p) { return section_of(p.attribute, name).has_value(); });
}

std::optional<std::string> mime_parameter(std::string_view field_value, std::string_view name) {
    const auto params = split_params(field_value);
    std::map<unsigned, const Param*> sections; // the first of a repeated number counts
    std::map<unsigned, bool> encoded;
    const Param* extended = nullptr;
    const Param* plain = nullptr;
    for (const auto& p : params) {
        if (auto s = section_of(p.attribute, name)) {
            // The flag is stored only when the section was new, so value and flag come from the
            // same parameter. The map points into params, which must stay unchanged until the join
            // is done.
            if (sections.emplace(s->number, &p).second) encoded[s->number] = s->encoded;
        } else if (p.attribute.size() == name.size() + 1 && p.attribute.back() == '*' &&
                   iequals(p.attribute.substr(0, name.size()), name)) {
            if (!extended) extended = &p;
        } else if (iequals(p.attribute, name)) {
            if (!plain) plain = &p;
        }
    }
    if (!sections.empty()) {
        // The charset is named by the first section; the others carry bytes only.
        std::string charset;
        // Raw bytes are gathered from all sections before any conversion, so a character may
        // straddle two of them: "utf-8''%C3" followed by "%A9" joins to C3 A9, one character.
        std::string bytes;
        for (const auto& [number, p] : sections) {
            std::string_view value = p->value;
            // A section without the trailing '*' is literal text, so a '%' in it stays.
            if (!encoded[number]) {
                bytes += value;
                continue;
            }
            // The lowest number present counts as first, even when it is not 0. In later sections
            // an apostrophe is ordinary text.
            if (number == sections.begin()->first) {
                if (auto split = split_charset(value)) {
                    charset = split->first;
                    value = split->second;
                }
            }
            bytes += percent_decoded(value);
        }
        return charset_to_utf8(bytes, charset);
    }
    if (extended) {
        if (auto split = split_charset(extended->value)) return charset_to_utf8(percent_decoded(split->second), split->first);
        // Without both quotes no charset is known, and the empty name makes the bytes count as
        // UTF-8.
        return charset_to_utf8(percent_decoded(extended->value), "");
    }
    if (plain) return utf8::repair(plain->value);
    return std::nullopt;
}

} // namespace vantrel::mail
