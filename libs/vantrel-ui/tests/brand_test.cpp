/*
 * Checks how brand text in TOML becomes names, colours and module titles, and what takes its place
 * when it can't be read. Most cases join the table constants below into one text and change a
 * single spot with replace. parse_brand reports a failure, read_brand turns the same failure into
 * fallback_brand, and brand() hands out one shared value.
 */
#include "vantrel/brand.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

// The tables are separate constants so that a case can leave one out, repeat it or put text before
// it. A top-level key has to stand before the first table, since in TOML it would otherwise belong
// to the table opened last.
const std::string product_table =
    "[product]\n"
    "id = \"vantrelsuites\"\nname = \"VantrelSuites\"\n"
    "tagline = \"Your documents, on your computer. Nothing in the cloud.\"\n"
    "company = \"Halvorn Labs\"\nbundle_id = \"in.halvorn.vantrelsuites\"\n"
    "website = \"https://vantrel.halvorn.in\"\nsupport_email = \"support@vantrel.halvorn.in\"\n"
    "license_server = \"https://updates.vantrel.halvorn.in\"\n";
const std::string theme_table = "[theme]\naccent = \"#1F6FEB\"\n";
const std::string modules_no_mail =
    "[modules]\nwrite = \"VantrelDocs\"\nsheets = \"VantrelSheet\"\nslides = \"VantrelSlides\"\n"
    "pdf = \"VantrelFile\"\nnotepad = \"VantrelNotes\"\nsticky = \"VantrelSticky\"\n";
// Has to follow modules_no_mail directly: after locale_table the key would land in [locale]. The
// name differs from the default one, so a test can tell a value that was read from one that was
// filled in.
const std::string mail_key = "mail = \"OtherMail\"\n";
const std::string locale_table = "[locale]\ndate_format = \"dd/mm/yyyy\"\ncurrency_symbol = \"₹\"\n";

// Changes the first match only. A text that isn't found fails the test, so a case can't pass on
// unchanged input after one of the constants is edited.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(Brand, SuiteTextGivesItsValues) {
    auto b = parse_brand(brand_text());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->product.id, "vantrelsuites");
    EXPECT_EQ(b->product.name, "VantrelSuites");
    EXPECT_EQ(b->product.tagline, "Your documents, on your computer. Nothing in the cloud.");
    EXPECT_EQ(b->product.company, "Halvorn Labs");
    EXPECT_EQ(b->product.bundle_id, "in.halvorn.vantrelsuites");
    EXPECT_EQ(b->product.website, "https://vantrel.halvorn.in");
    EXPECT_EQ(b->product.support_email, "support@vantrel.halvorn.in");
    EXPECT_EQ(b->product.license_server, "https://updates.vantrel.halvorn.in");
    EXPECT_EQ(b->theme.accent, "#1F6FEB");
    // ModuleNames is filled by position, in the order write, sheets, slides, pdf, notepad, sticky,
    // mail, so two swapped fields would show here.
    EXPECT_EQ(b->modules, (ModuleNames{"VantrelDocs", "VantrelSheet", "VantrelSlides", "VantrelFile",
                                       "VantrelNotes", "VantrelSticky", "VantrelMail"}));
    EXPECT_EQ(b->locale.date_format, "dd/mm/yyyy");
    // Also proves that the shared value isn't the fallback, whose tagline is empty.
    EXPECT_EQ(brand(), *b);
}

TEST(Brand, SuiteTextHasCrlfLineEnds) {
    std::string_view text = brand_text();
    ASSERT_FALSE(text.empty());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            // The test for i > 0 comes first because a line feed at byte 0 has no byte before it
            // to look at.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at byte " << i;
        }
}

// Holds the two values that differ between the readable texts; an empty date_format is what a
// missing key or table gives.
struct ReadCase {
    const char* name;
    std::string text;
    std::string mail;
    std::string date_format;
};

TEST(Brand, TextsThatRead) {
    const std::string whole = product_table + theme_table + modules_no_mail + mail_key + locale_table;
    // Each text strays from the plain form in a way that reading must accept. A missing mail key
    // gives the default name. Locale keys that Brand doesn't hold may have any type, so
    // currency_symbol = 5 reads. The extra keys put in before [theme] belong to [product], and the
    // inline theme stands first so that it is a top-level key.
    const std::vector<ReadCase> cases = {
        {"whole", whole, "OtherMail", "dd/mm/yyyy"},
        {"no locale table", product_table + theme_table + modules_no_mail + mail_key, "OtherMail", ""},
        {"no mail key", product_table + theme_table + modules_no_mail + locale_table, "VantrelMail", "dd/mm/yyyy"},
        {"byte-order mark", "\xEF\xBB\xBF" + whole, "OtherMail", "dd/mm/yyyy"},
        {"crlf", replace(replace(whole, "[theme]\n", "[theme]\r\n"), "[product]\n", "[product]\r\n"), "OtherMail",
         "dd/mm/yyyy"},
        {"extra keys and tables", replace(whole, "[theme]\n", "colour = 3\nextra = { a = 1 }\n[theme]\n") +
                                      "[extra]\nwhatever = 2026-01-01\n[[list]]\nx = true\n",
         "OtherMail", "dd/mm/yyyy"},
        {"locale keys not held of any type",
         product_table + theme_table + modules_no_mail + "[locale]\ncurrency_symbol = 5\ndigit_grouping = []\n",
         "VantrelMail", ""},
        {"inline table", "theme = { accent = \"#1F6FEB\" }\n" + replace(whole, theme_table, ""), "OtherMail",
         "dd/mm/yyyy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = parse_brand(c.text);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->product.id, "vantrelsuites");
        EXPECT_EQ(b->product.license_server, "https://updates.vantrel.halvorn.in");
        EXPECT_EQ(b->theme.accent, "#1F6FEB");
        EXPECT_EQ(b->modules.pdf, "VantrelFile");
        EXPECT_EQ(b->modules.mail, c.mail);
        EXPECT_EQ(b->locale.date_format, c.date_format);
    }
}

TEST(Brand, TextsThatDoNotRead) {
    const std::string whole = product_table + theme_table + modules_no_mail + mail_key + locale_table;
    // One fault rejects the whole text. The mail and date_format keys may be absent but must be
    // strings when present. Keys are case-sensitive, so Write leaves write missing. The texts with
    // a wrong locale or modules leave out the real table, so they fail by type and not as a
    // repeated name. In the UTF-8 case, C3 opens a two-byte character and 28 can't continue it.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing pdf", replace(whole, "pdf = \"VantrelFile\"\n", "")},
        {"missing accent", replace(whole, "accent = \"#1F6FEB\"\n", "")},
        {"missing theme table", replace(whole, theme_table, "")},
        {"missing product table", replace(whole, product_table, "")},
        {"missing support_email", replace(whole, "support_email = \"support@vantrel.halvorn.in\"\n", "")},
        {"id as a number", replace(whole, "id = \"vantrelsuites\"", "id = 7")},
        {"accent as a boolean", replace(whole, "accent = \"#1F6FEB\"", "accent = true")},
        {"mail as a date", replace(whole, mail_key, "mail = 2026-12-21\n")},
        {"date_format as an array", replace(whole, "date_format = \"dd/mm/yyyy\"", "date_format = [\"x\"]")},
        {"locale not a table", "locale = \"en\"\n" + product_table + theme_table + modules_no_mail},
        {"modules not a table", "modules = 3\n" + product_table + theme_table},
        {"duplicate key", replace(whole, "sheets = \"VantrelSheet\"\n", "sheets = \"A\"\nsheets = \"B\"\n")},
        {"duplicate table", whole + theme_table},
        {"upper-case key", replace(whole, "write =", "Write =")},
        {"not TOML", whole + "this is not toml\n"},
        {"invalid UTF-8", replace(whole, "Halvorn Labs", "Halvorn \xC3\x28 Labs")},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(parse_brand(text));
        // The fallback has to come back unmixed. Its accent and tagline differ from those in the
        // text, so the checks below would catch a brand that was read halfway.
        Brand b = read_brand(text);
        EXPECT_EQ(b, fallback_brand());
        EXPECT_EQ(b.theme.accent, "#4F46E5");
        EXPECT_EQ(b.product.tagline, "");
    }
}

TEST(Brand, FallbackIsWhole) {
    Brand f = fallback_brand();
    EXPECT_EQ(f.product.id, "vantrelsuites");
    EXPECT_EQ(f.product.name, "VantrelSuites");
    EXPECT_EQ(f.product.bundle_id, "in.halvorn.vantrelsuites");
    EXPECT_EQ(f.theme.accent, "#4F46E5");
    // The fallback has no text for these, so code that shows or contacts them must cope with an
    // empty value.
    for (const auto* empty : {&f.product.tagline, &f.product.company, &f.product.website, &f.product.support_email,
                              &f.product.license_server, &f.locale.date_format})
        EXPECT_EQ(*empty, "");
    EXPECT_EQ(f.modules, (ModuleNames{"VantrelDocs", "VantrelSheet", "VantrelSlides", "VantrelFile",
                                      "VantrelNotes", "VantrelSticky", "VantrelMail"}));
}

TEST(Brand, ModuleTables) {
    // The display names are unlike the base names, so a mix-up shows; base names stay fixed
    // whatever names are passed in.
    const ModuleNames names{"w", "sh", "sl", "p", "n", "st", "m"};
    const std::vector<std::tuple<Module, std::string, std::string>> cases = {
        {Module::Write, "w", "vantreldocs"},    {Module::Sheets, "sh", "vantrelsheet"},
        {Module::Slides, "sl", "vantrelslides"}, {Module::Pdf, "p", "vantrelfile"},
        {Module::Notepad, "n", "vantrelnotes"}, {Module::Sticky, "st", "vantrelsticky"},
        {Module::Mail, "m", "vantrelmail"},
    };
    // With equal sizes, the loop below proves both the content and the order of all_modules. A
    // module added there fails here until it gets a row.
    ASSERT_EQ(cases.size(), all_modules.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto [module, display, base] = cases[i];
        EXPECT_EQ(all_modules[i], module);
        EXPECT_EQ(module_index(module), i);
        EXPECT_EQ(module_display_name(names, module), display);
        EXPECT_EQ(module_base_name(module), base);
    }
    EXPECT_EQ(default_mail_name(), "VantrelMail");
}

// Eight threads ask for the brand and must all get the same address, which means one object. Each
// thread writes only its own slot, and the slots are read after the joins. The vector has its full
// size from the start, because growing it would leave the captured references dangling.
TEST(Brand, BuiltOnceForAllThreads) {
    std::vector<const Brand*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &brand(); });
    for (auto& t : threads) t.join();
    for (const Brand* b : seen) EXPECT_EQ(b, seen.front());
    EXPECT_EQ(seen.front()->product.license_server, "https://updates.vantrel.halvorn.in");
}

} // namespace
} // namespace vantrel
