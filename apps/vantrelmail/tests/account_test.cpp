// Account records and their stored JSON text.
#include "account/account.hpp"

#include <gtest/gtest.h>

using namespace vantrel::mail;

namespace {

// The quotes in the name and the line break, tab and non-ASCII letter in the signature make the
// writer escape or pass through each kind of character. The two servers differ in host, port and
// security, so a mix-up between them would show.
Account sample() {
    Account a;
    a.id = "acct-1";
    a.name = "Ann \"A\" Lee";
    a.email = "ann@example.com";
    a.provider = Provider::GoDaddy;
    a.imap = {"imap.example.com", 993, Security::Tls};
    a.smtp = {"smtp.example.com", 587, Security::StartTls};
    a.username = "ann";
    a.color = {31, 111, 235};
    a.signature = "-- \nAnn\t\u00E9";
    a.auth = AuthMethod::Password;
    return a;
}

// Leaves out signature and auth, so that tests can add them or rely on their defaults. The color
// comes last, so that cutting the text at its key removes just that field.
const std::string base_fields =
    R"("id":"acct-1","name":"Ann","email":"ann@example.com","provider":"Gmail",)"
    R"("imap":{"host":"imap.gmail.com","port":993,"security":"Tls"},)"
    R"("smtp":{"host":"smtp.gmail.com","port":465,"security":"Tls"},"username":"ann@example.com","color":[1,2,3])";

// `extra` brings its own leading comma, so an empty one still gives valid JSON.
std::string with(const std::string& extra) { return "{" + base_fields + extra + "}"; }

TEST(AccountJson, WritesCompactOrderedText) {
    EXPECT_EQ(account_to_json(sample()),
              R"({"id":"acct-1","name":"Ann \"A\" Lee","email":"ann@example.com","provider":"GoDaddy",)"
              R"("imap":{"host":"imap.example.com","port":993,"security":"Tls"},)"
              R"("smtp":{"host":"smtp.example.com","port":587,"security":"StartTls"},"username":"ann",)"
              R"("color":[31,111,235],"signature":"-- \nAnn\t)"
              "\u00E9"
              R"(","auth":"Password"})");
}

TEST(AccountJson, RoundTripsEveryVariant) {
    // Casting 0 up to provider_count needs provider values without gaps; a new provider is then
    // covered without a change here.
    for (std::size_t p = 0; p < provider_count; ++p) {
        for (auto auth : {AuthMethod::Password, AuthMethod::Browser}) {
            Account a = sample();
            a.provider = static_cast<Provider>(p);
            a.auth = auth;
            EXPECT_EQ(account_from_json(account_to_json(a)), a) << p;
        }
    }
}

TEST(AccountJson, InvalidUtf8IsReplacedNotLost) {
    Account a = sample();
    // Neither 0xFF nor 0xFE can occur in UTF-8, so each byte becomes its own U+FFFD: two bad
    // bytes, two replacement characters.
    a.name = "bad \xFF\xFE name";
    const std::string text = account_to_json(a);
    ASSERT_FALSE(text.empty());
    const auto back = account_from_json(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "bad \uFFFD\uFFFD name");
    EXPECT_EQ(back->email, a.email);
}

TEST(AccountJson, ReadingRules) {
    struct Case { const char* name; std::string text; bool readable; };
    // Repeated keys are refused in the record and its servers but accepted inside an unknown
    // value. Numbers must fit and be written as integers: colour 256 and port 65536 are one past
    // the 8-bit and 16-bit ranges, and 993.0 fails although it is whole. The 100,000 nested
    // brackets sit under an unknown key and must make the read fail instead of exhausting the
    // stack.
    const Case cases[] = {
        {"defaults", with(""), true},
        {"auth Google", with(R"(,"auth":"Google")"), true},
        {"auth Microsoft", with(R"(,"auth":"Microsoft")"), true},
        {"auth unknown", with(R"(,"auth":"OAuth")"), false},
        {"extra key", with(R"(,"future":{"x":[1,2]})"), true},
        {"trailing white space", with("") + " \n\t", true},
        {"trailing text", with("") + " x", false},
        {"two values", with("") + with(""), false},
        {"lower-case provider", R"({"provider":"gmail",)" + base_fields.substr(base_fields.find("\"imap\"")) + "}", false},
        {"repeated key", with(R"(,"name":"Other")"), false},
        {"repeated server key", std::string(R"({"id":"a","name":"","email":"","provider":"Other",)") +
                                    R"("imap":{"host":"h","port":1,"port":2,"security":"Tls"},)" +
                                    R"("smtp":{"host":"h","port":1,"security":"Tls"},"username":"","color":[0,0,0]})",
         false},
        {"same key in two objects", with(R"(,"x":{"id":1})"), true},
        {"repeated key inside an unknown value", with(R"(,"x":{"a":1,"a":2})"), true},
        {"repeated key in an array-form server", R"(["acct-1","Ann","ann@example.com","Gmail",)"
                                                 R"({"host":"h","port":1,"host":"g","security":"Tls"},)"
                                                 R"(["smtp.gmail.com",465,"Tls"],"ann@example.com",[1,2,3]])",
         false},
        {"missing color", "{" + base_fields.substr(0, base_fields.find(",\"color\"")) + "}", false},
        {"four colours", with("").replace(with("").find("[1,2,3]"), 7, "[1,2,3,4]"), false},
        {"colour 256", with("").replace(with("").find("[1,2,3]"), 7, "[1,2,256]"), false},
        {"port 65536", with("").replace(with("").find("993"), 3, "65536"), false},
        {"port -1", with("").replace(with("").find("993"), 3, "-1"), false},
        {"port 993.0", with("").replace(with("").find("993"), 3, "993.0"), false},
        {"port as text", with("").replace(with("").find("993"), 3, "\"993\""), false},
        {"security lower", with("").replace(with("").find("\"Tls\""), 5, "\"tls\""), false},
        {"byte-order mark", "\xEF\xBB\xBF" + with(""), false},
        {"not an object", "[1,2,3]", false},
        {"signature null", with(R"(,"signature":null)"), false},
        {"array form",
         R"(["acct-1","Ann","ann@example.com","Gmail",["imap.gmail.com",993,"Tls"],)"
         R"(["smtp.gmail.com",465,"Tls"],"ann@example.com",[1,2,3],"sig","Browser"])",
         true},
        {"short array", R"(["acct-1","Ann"])", false},
        {"deep nesting", with(R"(,"x":)" + std::string(100000, '[') + std::string(100000, ']')), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(account_from_json(c.text).has_value(), c.readable) << c.name;
    const auto defaults = account_from_json(with(""));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->signature, "");
    EXPECT_EQ(defaults->auth, AuthMethod::Password);
    // "Google" is accepted on reading as Browser sign-in but written back as "Browser", so a
    // stored record changes its text when saved again.
    const auto google = account_from_json(with(R"(,"auth":"Google")"));
    ASSERT_TRUE(google);
    EXPECT_EQ(google->auth, AuthMethod::Browser);
    EXPECT_NE(account_to_json(*google).find(R"("auth":"Browser")"), std::string::npos);
    // Unknown keys are tolerated on reading and not kept, so a read followed by a write drops
    // them.
    EXPECT_EQ(account_to_json(*account_from_json(with(R"(,"future":1)"))).find("future"), std::string::npos);
}

} // namespace
