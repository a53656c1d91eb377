// HTML to plain text: libxml2's forgiving HTML parser builds the tree, a loop without recursion
// walks it, and the result is wrapped to the line width. A document nested deeper than libxml2
// builds is read flat, tag by tag, so that its text is never lost.
#include "parse/text.hpp"
#include "vantrel/utf8.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>


namespace vantrel::mail {
namespace {

// xmlGetProp hands back a copy that the caller must release with xmlFree. An absent attribute and
// an empty one both come back as an empty string, which enter() and leave() treat alike.
std::string attribute(const xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// Whether `text` contains `needle`, in time linear in both (a plain find is quadratic on a
// crafted link whose address nearly repeats its text).
bool contains(std::string_view text, std::string_view needle) {
    // Besides giving the usual answer for an empty needle, this keeps needle[0] valid in the loops
    // below.
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    // fallback[i] is the length of the longest proper prefix of the needle that also ends at
    // position i: for "abab" it is 0, 0, 1, 2. After a mismatch the search resumes from that
    // length instead of starting the needle again.
    std::vector<std::size_t> fallback(needle.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k]) k = fallback[k - 1];
        if (needle[i] == needle[k]) ++k;
        fallback[i] = k;
    }
    // k is how much of the needle matches just before text[i]. i never moves back, and k can only
    // fall as often as it has risen, which keeps the search linear.
    for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != needle[k]) k = fallback[k - 1];
        if (text[i] == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// A link's address is already shown when its text is about the address with a little around
// it; longer texts are not searched, so nested links cost no more than their addresses.
bool shows(std::string_view label, std::string_view address) {
    // The length test comes first because it costs nothing: for a 20-byte address, a label over
    // 276 bytes counts as not showing it and is never scanned.
    return label.size() <= address.size() + 256 && contains(label, address);
}

// Folds only ASCII letters and does not depend on the locale; bytes of multi-byte UTF-8 characters
// must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

bool name_is(std::string_view name, std::string_view want) { return iequals(name, want); }

bool name_in(std::string_view name, std::initializer_list<const char*> names) {
    for (const char* want : names)
        if (name_is(name, want)) return true;
    return false;
}

constexpr std::initializer_list<const char*> paragraph_elements = {"p",  "h1",         "h2",    "h3", "h4",
                                                                   "h5", "h6",         "blockquote", "table",
                                                                   "ul", "ol",         "pre",   "dl"};
constexpr std::initializer_list<const char*> line_elements = {
    "div",     "tr",   "li",   "dt",    "dd",  "section", "article", "header",     "footer",
    "address", "form", "center", "main", "nav", "aside",   "figure",  "figcaption", "caption"};
// Their content is never shown.
constexpr std::initializer_list<const char*> skipped_elements = {"script", "style",  "head",   "title",
                                                                 "template", "noscript", "object", "iframe"};

// Lays out elements and text as they come, from a tree walk or from a flat read of the tags.
class Renderer {
public:
    // `attribute` is a callable from a name to its value. It is called only for img and a, so
    // other elements cost no attribute lookup, and the tree walk and the flat read can each bring
    // their own way of finding values.
    template <class Attribute>
    void enter(std::string_view name, Attribute&& attribute) {
        // Forced, so that each br adds a line end even after an existing one: "a<br><br>b" gives
        // an empty line between a and b.
        if (name_is(name, "br")) { newline(1, true); return; }
        if (name_is(name, "hr")) { newline(1); out_ += "----------"; newline(1); return; }
        if (name_is(name, "img")) { const std::string alt = attribute("alt"); if (!alt.empty()) text(alt); return; }
        // Two line ends make one empty line. newline() counts those already there, so the leave of
        // one paragraph followed by the enter of the next still gives two, not four.
        if (name_in(name, paragraph_elements)) newline(2);
        else if (name_in(name, line_elements)) newline(1);
        // Cells of a row are set apart by one pending space. The first cell gets none, because the
        // line is still empty after the row's own line break.
        if (name_is(name, "td") || name_is(name, "th")) space_ = !line_empty();
        if (name_is(name, "pre")) ++pre_;
        if (name_is(name, "ol")) lists_.push_back(1);
        if (name_is(name, "ul")) lists_.push_back(0);
        if (name_is(name, "li")) {
            // The counter is used and then advanced, so items of an ol read "1. ", "2. ", "3. ".
            // An li outside any list, or directly in a ul, takes the bullet.
            if (!lists_.empty() && lists_.back() > 0) out_ += std::to_string(lists_.back()++) + ". ";
            else out_ += "\u2022 ";
            space_ = false;
        }
        // The offset points into out_ as it is now, so out_ must stay unwrapped until finish();
        // wrapping earlier would shift the text under the open links.
        if (name_is(name, "a")) links_.push_back({out_.size(), attribute("href")});
    }

    void leave(std::string_view name) {
        if (name_in(name, paragraph_elements)) newline(2);
        else if (name_in(name, line_elements)) newline(1);
        // The flat read passes on end tags that have no start tag, so the counter and both stacks
        // are checked before they are taken down.
        if (name_is(name, "pre") && pre_ > 0) --pre_;
        if ((name_is(name, "ol") || name_is(name, "ul")) && !lists_.empty()) lists_.pop_back();
        if (name_is(name, "a") && !links_.empty()) {
            // newline() may have stripped a run of spaces kept by a pre from before the link,
            // leaving out_ shorter than the recorded start; substr throws for a start past the
            // end.
            const std::size_t start = std::min(links_.back().start, out_.size());
            const std::string href = std::move(links_.back().href);
            links_.pop_back();
            // A view into out_, valid only until out_ grows. That is why `shown` is worked out in
            // full before the address is appended.
            const std::string_view label = std::string_view(out_).substr(start);
            const bool shown = href.empty() || href.front() == '#' || href.starts_with("javascript:") ||
                               shows(label, href) ||
                               (href.starts_with("mailto:") && shows(label, std::string_view(href).substr(7)));
            if (!shown) {
                out_ += " <" + href + ">";
                space_ = false;
            }
        }
    }

    // Can be called many times for one run of text. The pending space lives in space_, so white
    // space split between two calls or two elements still collapses to one space.
    void text(std::string_view t) {
        if (pre_ > 0) {
            for (char c : t) if (c != '\r') out_ += c;
            return;
        }
        for (char c : t) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                // The space is only noted here and written before the next visible character.
                // White space at the start of a line is thereby dropped, and newline() discards
                // what is pending at the end of one: "a \n b" becomes "a b".
                space_ = !line_empty();
                continue;
            }
            if (space_) out_ += ' ';
            space_ = false;
            out_ += c;
        }
    }

    std::string finish(std::size_t width) {
        while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ')) out_.pop_back();
        return wrap(out_, width);
    }

private:
    bool line_empty() const { return out_.empty() || out_.back() == '\n'; }

    // `count` is the number of line ends wanted at the end of out_, not the number to add: with
    // one already there, newline(2) adds one. Nothing is written while out_ is empty, so the
    // result never starts with empty lines, not even for a leading br.
    void newline(int count, bool force = false) {
        space_ = false;
        if (out_.empty()) return;
        while (!out_.empty() && out_.back() == ' ') out_.pop_back();
        int have = 0;
        for (auto it = out_.rbegin(); it != out_.rend() && *it == '\n' && have < 2; ++it) ++have;
        if (force) { out_ += '\n'; return; }
        for (; have < count; ++have) out_ += '\n';
    }

    // Greedy word wrap; a word longer than the width keeps its own line.
    static std::string wrap(const std::string& text, std::size_t width) {
        std::string out;
        out.reserve(text.size());
        std::size_t pos = 0;
        // The end of the text leaves through the break, so an empty last line is handled too and
        // no line end is added that the text did not have.
        while (pos <= text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            wrap_line(std::string_view(text).substr(pos, end - pos), width, out);
            if (end == text.size()) break;
            out += '\n';
            pos = end + 1;
        }
        return out;
    }

    static std::size_t columns(std::string_view s) {
        return utf8::count_chars(s);
    }

    // Splits at single spaces, so two spaces in a row yield an empty word between them and
    // preformatted spacing inside a line survives: "a  b" comes out unchanged. A space at the very
    // end of the line is dropped.
    static void wrap_line(std::string_view line, std::size_t width, std::string& out) {
        std::size_t col = 0;
        bool first = true;
        std::size_t i = 0;
        while (i < line.size()) {
            const std::size_t sp = line.find(' ', i);
            const std::size_t end = sp == std::string_view::npos ? line.size() : sp;
            const std::string_view word = line.substr(i, end - i);
            const std::size_t w = columns(word);
            // The 1 is the joining space. With width 10, "hello" and "world" need 5 + 1 + 5 = 11
            // columns, so "world" moves to the next line and the space is left out.
            if (!first && col + 1 + w > width) {
                out += '\n';
                col = 0;
                first = true;
            }
            if (!first) { out += ' '; ++col; }
            out += word;
            col += w;
            first = false;
            i = end + 1;
        }
    }

    struct Link {
        std::size_t start; // where the link's text starts
        std::string href;
    };
    std::string out_;
    // White space has been seen on this line but not written yet.
    bool space_ = false;
    // Number of open pre elements; text is copied with its spacing while it is above 0.
    int pre_ = 0;
    std::vector<int> lists_;  // 0 for a bulleted list, else the next number
    std::vector<Link> links_;
};

std::string_view element_name(const xmlNode* n) {
    return n->name ? std::string_view(reinterpret_cast<const char*>(n->name)) : std::string_view();
}

// Renders the tree libxml2 built, without recursion.
void render_tree(const xmlNode* root, Renderer& r) {
    const auto enter = [&](const xmlNode* n) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
            r.text(n->content ? reinterpret_cast<const char*>(n->content) : "");
        else if (n->type == XML_ELEMENT_NODE)
            r.enter(element_name(n), [n](const char* name) { return attribute(n, name); });
    };
    const auto leave = [&](const xmlNode* n) {
        if (n->type == XML_ELEMENT_NODE) r.leave(element_name(n));
    };
    // Such an element still gets its enter and leave calls; only its children are passed over.
    const auto skipped = [](const xmlNode* n) {
        return n->type == XML_ELEMENT_NODE && name_in(element_name(n), skipped_elements);
    };
    // Goes down to the first child where there is one, otherwise on to the next sibling. The
    // parent pointers take the place of a stack, so depth costs no memory.
    const xmlNode* n = root;
    for (;;) {
        enter(n);
        if (n->children && !skipped(n)) {
            n = n->children;
            continue;
        }
        leave(n);
        // A node without a next sibling was its parent's last child, so the parent is closed on
        // the way up: after the "c" in "<p>a<b>c</b></p>", b is left and then p. Stopping at root
        // keeps the walk out of root's own siblings.
        while (n != root && !n->next) {
            n = n->parent;
            leave(n);
        }
        if (n == root) break;
        n = n->next;
    }
}

// ---- flat reading, for documents nested deeper than libxml2 builds trees -------------------

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void append_code_point(std::string& out, std::uint32_t c) {
    // Surrogates and values past U+10FFFF have no valid UTF-8 form; like zero, they become the
    // replacement character.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    utf8::append(out, static_cast<char32_t>(c));
}

// Text with its character references replaced; an unknown one stays as written.
std::string decode_references(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        // A reference is read up to 32 characters, so a long run of letters after '&' is not
        // scanned to its end.
        std::size_t end = i + 1;
        while (end < s.size() && end - i <= 32 && (ascii_alpha(s[end]) || (s[end] >= '0' && s[end] <= '9') || s[end] == '#'))
            ++end;
        const std::string_view ref = s.substr(i + 1, end - i - 1);
        // The semicolon is optional and swallowed when present, so "&amp;" and "&amp" both give
        // '&'.
        const std::size_t next = end < s.size() && s[end] == ';' ? end + 1 : end;
        if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            std::uint32_t value = 0;
            bool any = false;
            for (char c : ref.substr(hex ? 2 : 1)) {
                int digit = c >= '0' && c <= '9' ? c - '0'
                            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                // One wrong digit voids the whole reference: "&#12ab;" stays as written, since a
                // to f count only after "#x".
                if (digit < 0) { any = false; break; }
                // Held at 0x110000, just past the last code point, so that a long row of digits
                // cannot wrap around to a valid character. The next step, at most 0x110000 * 16 +
                // 15, still fits in 32 bits.
                value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
                any = true;
            }
            if (any) {
                append_code_point(out, value);
                i = next;
                continue;
            }
        } else if (!ref.empty()) {
            // The lookup needs a NUL-terminated string, which a view into the text is not.
            const std::string name(ref);
            if (const htmlEntityDesc* e = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()))) {
                append_code_point(out, e->value);
                i = next;
                continue;
            }
        }
        // Only the '&' is copied here; the characters after it are read again as plain text.
        out += s[i++];
    }
    return out;
}

// The value of attribute `want` inside the text of a start tag (after its name).
std::string tag_attribute(std::string_view tag, const char* want) {
    std::size_t i = 0;
    while (i < tag.size()) {
        while (i < tag.size() && (tag_space(tag[i]) || tag[i] == '/')) ++i;
        const std::size_t name_start = i;
        while (i < tag.size() && !tag_space(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
        const std::string_view name = tag.substr(name_start, i - name_start);
        while (i < tag.size() && tag_space(tag[i])) ++i;
        // Stays empty for an attribute written without '='.
        std::string_view value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && tag_space(tag[i])) ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const std::size_t close = tag.find(quote, i);
                // A quote that is never closed takes the rest of the tag as the value.
                const std::size_t stop = close == std::string_view::npos ? tag.size() : close;
                value = tag.substr(i, stop - i);
                i = stop + 1;
            } else {
                const std::size_t start = i;
                while (i < tag.size() && !tag_space(tag[i])) ++i;
                value = tag.substr(start, i - start);
            }
        }
        // The first attribute of that name wins, and references are decoded only in the value
        // returned: "?a=1&amp;b=2" becomes "?a=1&b=2".
        if (!name.empty() && name_is(name, want)) return decode_references(value);
        if (name.empty() && i == name_start) ++i; // a stray character
    }
    return {};
}

constexpr std::initializer_list<const char*> void_elements = {"area", "base", "br",    "col",  "embed", "hr",
                                                              "img",  "input", "link", "meta", "param", "source",
                                                              "track", "wbr"};

// Where the first end tag "</name" at or after `from` starts, case-insensitive; npos if none.
std::size_t find_end_tag(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        // The character after the name must end it, so "</styles>" does not close a style element.
        const std::size_t after = at + 2 + name.size();
        if (after <= html.size() && iequals(html.substr(at + 2, name.size()), name) &&
            (after == html.size() || tag_space(html[after]) || html[after] == '>' || html[after] == '/'))
            return at;
    }
    return std::string_view::npos;
}

// Reads tags and text one after the other, without building a tree: every text is kept at any
// depth, in one pass.
void render_flat(std::string_view html, Renderer& r) {
    std::size_t i = 0;
    // Start of the text not yet handed to the renderer. Each branch that consumes markup moves it
    // together with i; a '<' that is only text moves i alone and so stays part of the run.
    std::size_t text_start = 0;
    const auto flush_text = [&](std::size_t end) {
        if (end > text_start) r.text(decode_references(html.substr(text_start, end - text_start)));
    };
    while (i < html.size()) {
        if (html[i] != '<' || i + 1 >= html.size()) {
            ++i;
            continue;
        }
        const char next = html[i + 1];
        const bool end_tag = next == '/' && i + 2 < html.size() && ascii_alpha(html[i + 2]);
        if (!ascii_alpha(next) && !end_tag && next != '!' && next != '?') {
            ++i; // a lone '<' is text
            continue;
        }
        flush_text(i);
        // Must come before the search for '>', because a comment may hold one: "<!-- a > b -->".
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", i + 4);
            text_start = i = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        const std::size_t close = html.find('>', i);
        const std::size_t tag_end = close == std::string_view::npos ? html.size() : close;
        // Drops "<" or "</" and the closing '>': "</p>" gives "p". The checks above guarantee a
        // character after the opening, so the length cannot go below zero.
        const std::string_view inside = html.substr(i + (end_tag ? 2 : 1), tag_end - i - (end_tag ? 2 : 1));
        text_start = i = close == std::string_view::npos ? html.size() : close + 1;
        if (next == '!' || next == '?') continue; // doctype, processing instruction
        std::size_t name_end = 0;
        while (name_end < inside.size() && !tag_space(inside[name_end]) && inside[name_end] != '/') ++name_end;
        const std::string name = ascii_lower(inside.substr(0, name_end));
        if (end_tag) {
            r.leave(name);
            continue;
        }
        const std::string_view attributes = inside.substr(name_end);
        r.enter(name, [&](const char* want) { return tag_attribute(attributes, want); });
        if (name_in(name, skipped_elements)) {
            // Its content is not shown: go on after its end tag (or the end of the document).
            const std::size_t end = find_end_tag(html, i, name);
            // Goes on at the end tag itself, not behind it, so the next round reads it and calls
            // leave(). Without an end tag that round never comes, and leave() is called here.
            text_start = i = end == std::string_view::npos ? html.size() : end;
            if (end == std::string_view::npos) r.leave(name);
            continue;
        }
        if (name_in(name, void_elements) || inside.ends_with('/')) r.leave(name);
    }
    flush_text(html.size());
}

} // namespace

std::optional<std::string> html_to_text(std::string_view html, std::size_t width) {
    // libxml2 takes the size as an int, hence the upper bound. No value means that nothing could
    // be read, and parse_message then falls back to the HTML source.
    if (html.empty() || html.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    // The parser's global tables are set up once, before any thread parses.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    // Kept for the whole function, since its state is still read after parsing to tell whether the
    // tree is complete.
    std::unique_ptr<htmlParserCtxt, decltype(&htmlFreeParserCtxt)> ctxt(htmlNewParserCtxt(), &htmlFreeParserCtxt);
    if (!ctxt) return std::nullopt;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlCtxtReadMemory(ctxt.get(), html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options),
        &xmlFreeDoc);
    // libxml2 stops building the tree at a fixed depth and drops everything after that point;
    // such a document is read flat instead, so that none of its text is lost.
    const bool stopped = ctxt->disableSAX != 0 || ctxt->instate == XML_PARSER_EOF;
    Renderer r;
    // Tested before the null check on doc, so a stopped parse is read flat whether or not it left
    // a tree behind.
    if (stopped) {
        render_flat(html, r);
    } else {
        if (!doc) return std::nullopt;
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        // A document without any element is a valid, empty result, unlike the failures above.
        if (!root) return std::string();
        render_tree(root, r);
    }
    // The renderer copies bytes as they come, so malformed UTF-8 from the input is mended once, at
    // the end. Wrapping cuts only at spaces and line ends and does not split a character.
    return utf8::repair(r.finish(width));
}

} // namespace vantrel::mail
