/*
 * Turns the embedded TOML text into the one Brand value that supplies product names, module names,
 * the accent colour and the date format. Control runs from brand() through read_brand and
 * parse_brand to map_brand, which accepts a document whole or not at all. When the text is
 * refused, read_brand puts the built-in brand in its place, so a caller of brand() gets a usable
 * value and is not told about the refusal. The outcome is kept for the rest of the run.
 */
#include "vantrel/brand.hpp"

#include <toml++/toml.h>

#include "vantrel_assets_embedded.hpp"

namespace vantrel {
namespace {

// Reads one string field; an optional field that is missing keeps its default.
bool read_string(const toml::table& table, std::string_view key, std::string& out, bool required) {
    const toml::node* node = table.get(key);
    if (!node) return !required;
    const auto* value = node->as_string();
    // A value of another type fails even for an optional key: date_format = 5 rejects the whole
    // brand instead of keeping the default.
    if (!value) return false;
    out = value->get();
    return true;
}

// The table under `key`: none when it is missing or not a table (`present` tells which).
const toml::table* sub_table(const toml::table& root, std::string_view key, bool& present) {
    const toml::node* node = root.get(key);
    present = node != nullptr;
    return node ? node->as_table() : nullptr;
}

std::optional<Brand> map_brand(const toml::table& root) {
    Brand b;
    bool present = false;

    const toml::table* product = sub_table(root, "product", present);
    if (!product) return std::nullopt;
    Product& p = b.product;
    // The first key that is missing or not a string ends the mapping, and the half-filled `b` is
    // dropped. An empty string passes, since only presence and type are checked.
    for (auto [key, field] : {std::pair{"id", &p.id}, {"name", &p.name}, {"tagline", &p.tagline},
                              {"company", &p.company}, {"bundle_id", &p.bundle_id}, {"website", &p.website},
                              {"support_email", &p.support_email}, {"license_server", &p.license_server}})
        if (!read_string(*product, key, *field, true)) return std::nullopt;

    const toml::table* theme = sub_table(root, "theme", present);
    if (!theme || !read_string(*theme, "accent", b.theme.accent, true)) return std::nullopt;

    const toml::table* modules = sub_table(root, "modules", present);
    if (!modules) return std::nullopt;
    ModuleNames& m = b.modules;
    for (auto [key, field] : {std::pair{"write", &m.write}, {"sheets", &m.sheets}, {"slides", &m.slides},
                              {"pdf", &m.pdf}, {"notepad", &m.notepad}, {"sticky", &m.sticky}})
        if (!read_string(*modules, key, *field, true)) return std::nullopt;
    if (!read_string(*modules, "mail", m.mail, false)) return std::nullopt;

    const toml::table* locale = sub_table(root, "locale", present);
    // A missing locale keeps the default format and a locale table is read, but a locale of
    // another type, such as locale = 1, rejects the document.
    if (present && !locale) return std::nullopt;
    if (locale && !read_string(*locale, "date_format", b.locale.date_format, false)) return std::nullopt;
    return b;
}

} // namespace

std::string default_mail_name() { return "VantrelMail"; }

const std::string& module_display_name(const ModuleNames& names, Module m) {
    switch (m) {
    case Module::Write: return names.write;
    case Module::Sheets: return names.sheets;
    case Module::Slides: return names.slides;
    case Module::Pdf: return names.pdf;
    case Module::Notepad: return names.notepad;
    case Module::Sticky: return names.sticky;
    // Mail leaves the switch so that the return below serves it and also a value outside the
    // enumeration. The result refers into `names`, which must outlive it.
    case Module::Mail: break;
    }
    return names.mail;
}

// The entries must stand in the order of module_index, which picks one without a range check. A
// new module needs its name at that index and a larger array.
std::string_view module_base_name(Module m) {
    static constexpr std::array<std::string_view, 7> names{"vantreldocs",  "vantrelsheet",  "vantrelslides", "vantrelfile",
                                                           "vantrelnotes", "vantrelsticky", "vantrelmail"};
    return names[module_index(m)];
}

Brand fallback_brand() {
    Brand b;
    b.product.id = "vantrelsuites";
    b.product.name = "VantrelSuites";
    b.product.bundle_id = "in.halvorn.vantrelsuites";
    b.theme.accent = "#4F46E5";
    b.modules = {"VantrelDocs", "VantrelSheet", "VantrelSlides", "VantrelFile", "VantrelNotes", "VantrelSticky",
                 default_mail_name()};
    return b;
}

std::optional<Brand> parse_brand(std::string_view text) {
    try {
        // map_brand copies the strings it takes, so the Brand does not depend on `root` or `text`
        // afterwards.
        toml::table root = toml::parse(text);
        return map_brand(root);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Brand read_brand(std::string_view text) {
    if (auto parsed = parse_brand(text)) return *std::move(parsed);
    return fallback_brand();
}

std::string_view brand_text() {
    auto bytes = vantrel_assets::brand_toml();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

const Brand& brand() {
    // A function-local static is built exactly once; a second caller waits for the first.
    static const Brand value = read_brand(brand_text());
    return value;
}

} // namespace vantrel
