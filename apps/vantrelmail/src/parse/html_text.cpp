// HTML to plain text: libxml2's forgiving HTML parser builds the tree, a loop without recursion
// walks it, and the result is wrapped to the line width.
#include "parse/text.hpp"
#include "vantrel/utf8.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <unicode/utf8.h>

namespace vantrel::mail {
namespace {

bool is(const xmlNode* n, const char* name) {
    return n->name && xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool any_of(const xmlNode* n, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (is(n, name)) return true;
    return false;
}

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
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    std::vector<std::size_t> fallback(needle.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k]) k = fallback[k - 1];
        if (needle[i] == needle[k]) ++k;
        fallback[i] = k;
    }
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
    return label.size() <= address.size() + 256 && contains(label, address);
}

class Renderer {
public:
    void enter(const xmlNode* n) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            text(n->content ? reinterpret_cast<const char*>(n->content) : "");
            return;
        }
        if (n->type != XML_ELEMENT_NODE) return;
        if (is(n, "br")) { newline(1, true); return; }
        if (is(n, "hr")) { newline(1); out_ += "----------"; newline(1); return; }
        if (is(n, "img")) { const auto alt = attribute(n, "alt"); if (!alt.empty()) text(alt); return; }
        if (any_of(n, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "table", "ul", "ol", "pre", "dl"}))
            newline(2);
        else if (any_of(n, {"div", "tr", "li", "dt", "dd", "section", "article", "header", "footer", "address",
                            "form", "center", "main", "nav", "aside", "figure", "figcaption", "caption"}))
            newline(1);
        if (is(n, "td") || is(n, "th")) space_ = !line_empty();
        if (is(n, "pre")) ++pre_;
        if (is(n, "ol")) lists_.push_back(1);
        if (is(n, "ul")) lists_.push_back(0);
        if (is(n, "li")) {
            if (!lists_.empty() && lists_.back() > 0) out_ += std::to_string(lists_.back()++) + ". ";
            else out_ += "\u2022 ";
            space_ = false;
        }
        if (is(n, "a")) links_.push_back(out_.size());
    }

    void leave(const xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE) return;
        if (any_of(n, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "table", "ul", "ol", "pre", "dl"}))
            newline(2);
        else if (any_of(n, {"div", "tr", "li", "dt", "dd", "section", "article", "header", "footer", "address",
                            "form", "center", "main", "nav", "aside", "figure", "figcaption", "caption"}))
            newline(1);
        if (is(n, "pre") && pre_ > 0) --pre_;
        if ((is(n, "ol") || is(n, "ul")) && !lists_.empty()) lists_.pop_back();
        if (is(n, "a") && !links_.empty()) {
            const std::size_t start = std::min(links_.back(), out_.size());
            links_.pop_back();
            const std::string href = attribute(n, "href");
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

    static bool skipped(const xmlNode* n) {
        return n->type == XML_ELEMENT_NODE &&
               any_of(n, {"script", "style", "head", "title", "template", "noscript", "object", "iframe"});
    }

    std::string finish(std::size_t width) {
        while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ')) out_.pop_back();
        return wrap(out_, width);
    }

private:
    bool line_empty() const { return out_.empty() || out_.back() == '\n'; }

    void newline(int count, bool force = false) {
        space_ = false;
        if (out_.empty()) return;
        while (!out_.empty() && out_.back() == ' ') out_.pop_back();
        int have = 0;
        for (auto it = out_.rbegin(); it != out_.rend() && *it == '\n' && have < 2; ++it) ++have;
        if (force) { out_ += '\n'; return; }
        for (; have < count; ++have) out_ += '\n';
    }

    void text(std::string_view t) {
        if (pre_ > 0) {
            for (char c : t) if (c != '\r') out_ += c;
            return;
        }
        for (char c : t) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                space_ = !line_empty();
                continue;
            }
            if (space_) out_ += ' ';
            space_ = false;
            out_ += c;
        }
    }

    // Greedy word wrap; a word longer than the width keeps its own line.
    static std::string wrap(const std::string& text, std::size_t width) {
        std::string out;
        out.reserve(text.size());
        std::size_t pos = 0;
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

    static void wrap_line(std::string_view line, std::size_t width, std::string& out) {
        std::size_t col = 0;
        bool first = true;
        std::size_t i = 0;
        while (i < line.size()) {
            const std::size_t sp = line.find(' ', i);
            const std::size_t end = sp == std::string_view::npos ? line.size() : sp;
            const std::string_view word = line.substr(i, end - i);
            const std::size_t w = columns(word);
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

    std::string out_;
    bool space_ = false;
    int pre_ = 0;
    std::vector<int> lists_;          // 0 for a bulleted list, else the next number
    std::vector<std::size_t> links_;  // where each open link's text starts
};

} // namespace

std::optional<std::string> html_to_text(std::string_view html, std::size_t width) {
    if (html.empty() || html.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    // The parser's global tables are set up once, before any thread parses.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options), &xmlFreeDoc);
    if (!doc) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return std::string();
    Renderer r;
    const xmlNode* n = root;
    for (;;) {
        r.enter(n);
        if (n->children && !Renderer::skipped(n)) {
            n = n->children;
            continue;
        }
        r.leave(n);
        while (n != root && !n->next) {
            n = n->parent;
            r.leave(n);
        }
        if (n == root) break;
        n = n->next;
    }
    return utf8::repair(r.finish(width));
}

} // namespace vantrel::mail
