/*
 * Turns a mail account record into compact JSON text and back. Writing adds the keys to an ordered
 * object, so they come out in that order. Reading runs the text through a strict parse, then
 * copies field by field from either an object or a ten-element array holding the same values by
 * position; a failure at any step gives no account rather than a partly filled one. Providers go
 * through one name table in both directions, while the security names are spelled in both
 * security_name and read_security and must agree.
 */
#include "account/account.hpp"

#include <array>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::mail {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Indexed by the numeric value of Provider, so the order must follow the enum. The spelling is
// what gets stored: changing a name makes records saved under the old one unreadable.
constexpr std::array<std::string_view, provider_count> provider_names = {
    "Gmail", "Outlook", "Yahoo", "Zoho", "ICloud", "Rediff", "Aol", "Gmx", "GoDaddy", "Hostinger", "Other"};

// An account is three levels deep; anything much deeper is not an account and is not built.
constexpr int max_depth = 16;

// Thrown from the parse callback to abandon the whole parse. Returning false there would only drop
// the value and carry on.
struct Unreadable {};

ordered_json server_json(const Server& s) {
    ordered_json j = ordered_json::object();
    j["host"] = s.host;
    j["port"] = s.port;
    j["security"] = security_name(s.security);
    return j;
}

// Looks up a key of an object, or position `index` of the array form.
const json* field(const json& j, std::string_view key, std::size_t index) {
    // A null result means the key or position is absent, which is a failure for required fields
    // and accepted for signature and auth. A JSON null that is present gives a real pointer, and
    // the type checks then refuse it.
    if (j.is_object()) {
        auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    }
    if (j.is_array() && index < j.size()) return &j[index];
    return nullptr;
}

bool read_string(const json* j, std::string& out) {
    if (!j || !j->is_string()) return false;
    out = j->get<std::string>();
    return true;
}

template <class T>
bool read_int(const json* j, std::int64_t min, std::int64_t max, T& out) {
    if (!j || !j->is_number_integer()) return false;
    // The parser keeps non-negative integers as unsigned. Comparing with max before the cast to
    // signed keeps a huge value from turning negative. Port 70000 fails here against 65535, while
    // -1 takes the signed path below and fails against 0. max itself must not be negative.
    if (j->is_number_unsigned()) {
        const auto v = j->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(max) || static_cast<std::int64_t>(v) < min) return false;
        out = static_cast<T>(v);
        return true;
    }
    const auto v = j->get<std::int64_t>();
    if (v < min || v > max) return false;
    out = static_cast<T>(v);
    return true;
}

bool read_security(const json* j, Security& out) {
    std::string s;
    if (!read_string(j, s)) return false;
    if (s == "Tls") out = Security::Tls;
    else if (s == "StartTls") out = Security::StartTls;
    else return false;
    return true;
}

bool read_server(const json* j, Server& out) {
    if (!j) return false;
    // The array form must hold exactly host, port and security; an object may carry further keys,
    // which are ignored.
    if (j->is_array() ? j->size() != 3 : !j->is_object()) return false;
    return read_string(field(*j, "host", 0), out.host) && read_int(field(*j, "port", 1), 0, 65535, out.port) &&
           read_security(field(*j, "security", 2), out.security);
}

bool read_color(const json* j, std::array<std::uint8_t, 3>& out) {
    if (!j || !j->is_array() || j->size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (!read_int(&(*j)[i], 0, 255, out[i])) return false;
    return true;
}

// Parses strictly: a repeated key of the account or of a server makes the text unreadable, as does
// nesting past max_depth. Values of unknown keys are skipped whatever they hold.
std::optional<json> parse_strict(std::string_view text) {
    struct Level {
        bool is_array = false;
        bool checked = false; // the account itself or one of its servers
        std::string last_key;
        std::set<std::string> keys;
    };
    std::vector<Level> levels;
    auto open = [&](bool is_array) {
        // The outermost value is checked, and so is a container directly inside it that belongs to
        // imap or smtp. In the array form the position isn't tracked, so each container at that
        // depth is checked. A repeated "port" inside "imap" is refused, while the same repeat
        // under an unknown key passes.
        bool checked = levels.empty();
        if (levels.size() == 1 && levels.front().checked)
            checked = levels.front().is_array || levels.front().last_key == "imap" || levels.front().last_key == "smtp";
        levels.push_back({is_array, checked, {}, {}});
    };
    auto callback = [&](int depth, json::parse_event_t event, json& parsed) -> bool {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            // The outermost container has depth 0, so 16 nested levels pass and the seventeenth
            // stops the parse.
            if (depth >= max_depth) throw Unreadable{};
            open(event == json::parse_event_t::array_start);
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            if (!levels.empty()) levels.pop_back();
            break;
        case json::parse_event_t::key:
            if (levels.empty()) throw Unreadable{};
            // The key event comes before its value opens, so open can tell which key a container
            // belongs to.
            levels.back().last_key = parsed.get<std::string>();
            if (levels.back().checked && !levels.back().keys.insert(levels.back().last_key).second) throw Unreadable{};
            break;
        case json::parse_event_t::value:
            break;
        }
        return true;
    };
    try {
        json j = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true, /*ignore_comments=*/false);
        return j;
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::string_view provider_name(Provider provider) {
    const auto i = static_cast<std::size_t>(provider);
    // A value outside the table reads as the last entry, Other.
    return i < provider_names.size() ? provider_names[i] : provider_names.back();
}

std::optional<Provider> provider_from_name(std::string_view name) {
    for (std::size_t i = 0; i < provider_names.size(); ++i)
        if (provider_names[i] == name) return static_cast<Provider>(i);
    return std::nullopt;
}

std::string_view security_name(Security security) { return security == Security::StartTls ? "StartTls" : "Tls"; }

std::string account_to_json(const Account& a) {
    ordered_json j = ordered_json::object();
    j["id"] = a.id;
    j["name"] = a.name;
    j["email"] = a.email;
    j["provider"] = provider_name(a.provider);
    j["imap"] = server_json(a.imap);
    j["smtp"] = server_json(a.smtp);
    j["username"] = a.username;
    j["color"] = ordered_json::array({a.color[0], a.color[1], a.color[2]});
    j["signature"] = a.signature;
    j["auth"] = a.auth == AuthMethod::Browser ? "Browser" : "Password";
    try {
        // Invalid UTF-8 becomes U+FFFD instead of failing the whole record.
        return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    } catch (...) {
        return {};
    }
}

std::optional<Account> account_from_json(std::string_view text) {
    // The reader would skip a byte-order mark silently; it is not JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    const auto parsed = parse_strict(text);
    if (!parsed) return std::nullopt;
    const json& j = *parsed;
    // An array must have all ten positions, so only the object form can leave out signature or
    // auth.
    if (j.is_array() ? j.size() != 10 : !j.is_object()) return std::nullopt;

    Account a;
    std::string provider;
    if (!read_string(field(j, "id", 0), a.id) || !read_string(field(j, "name", 1), a.name) ||
        !read_string(field(j, "email", 2), a.email) || !read_string(field(j, "provider", 3), provider) ||
        !read_server(field(j, "imap", 4), a.imap) || !read_server(field(j, "smtp", 5), a.smtp) ||
        !read_string(field(j, "username", 6), a.username) || !read_color(field(j, "color", 7), a.color))
        return std::nullopt;
    const auto p = provider_from_name(provider);
    if (!p) return std::nullopt;
    a.provider = *p;
    if (const json* sig = field(j, "signature", 8); sig && !read_string(sig, a.signature)) return std::nullopt;
    // Google and Microsoft are read as Browser, and writing the account again stores Browser.
    // Without the key the default, Password, stands.
    if (const json* auth = field(j, "auth", 9)) {
        std::string s;
        if (!read_string(auth, s)) return std::nullopt;
        if (s == "Password") a.auth = AuthMethod::Password;
        else if (s == "Browser" || s == "Google" || s == "Microsoft") a.auth = AuthMethod::Browser;
        else return std::nullopt;
    }
    return a;
}

} // namespace vantrel::mail
