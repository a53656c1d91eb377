#pragma once
// The suite's brand: product and module names, ids and the accent colour, read once from the
// brand text compiled into every program.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct Product {
    std::string id;
    std::string name;
    std::string tagline;
    std::string company;
    std::string bundle_id;
    std::string website;
    std::string support_email;
    std::string license_server;
    bool operator==(const Product&) const = default;
};

struct Theme {
    std::string accent;
    bool operator==(const Theme&) const = default;
};

// The mail program's display name when the brand text gives none.
std::string default_mail_name();

struct ModuleNames {
    std::string write;
    std::string sheets;
    std::string slides;
    std::string pdf;
    std::string notepad;
    std::string sticky;
    std::string mail = default_mail_name();
    bool operator==(const ModuleNames&) const = default;
};

struct Locale {
    std::string date_format;
    bool operator==(const Locale&) const = default;
};

struct Brand {
    Product product;
    Theme theme;
    ModuleNames modules;
    Locale locale;
    bool operator==(const Brand&) const = default;
};

// The seven suite modules; this order indexes icons, executable names, display names and the
// file-extension table.
enum class Module { Write, Sheets, Slides, Pdf, Notepad, Sticky, Mail };

inline constexpr std::array<Module, 7> all_modules{Module::Write,   Module::Sheets, Module::Slides, Module::Pdf,
                                                   Module::Notepad, Module::Sticky, Module::Mail};

constexpr std::size_t module_index(Module m) { return static_cast<std::size_t>(m); }

// The module's display name from the brand's module names.
const std::string& module_display_name(const ModuleNames& names, Module m);

// The module program's executable base name ("vantreldocs" ... "vantrelmail"); the same names
// name the module icons.
std::string_view module_base_name(Module m);

// The home program's executable base name; also the suite icon's name.
inline constexpr std::string_view home_base_name = "vantrelsuites";

// The process-wide brand, built on first use from the compiled-in text (the built-in fallback as a
// whole when that text does not read). Safe from any thread; the value never changes.
const Brand& brand();

// The built-in brand used when the brand text does not read.
Brand fallback_brand();

// Reads a brand text strictly: a missing required key or table, a key given twice, a value that is
// not a string, or text that is not TOML gives none. Unknown keys and tables are skipped.
std::optional<Brand> parse_brand(std::string_view text);

// The brand a text gives: parse_brand's value, or the whole fallback when the text does not read.
Brand read_brand(std::string_view text);

// The brand text compiled into the program.
std::string_view brand_text();

} // namespace vantrel
