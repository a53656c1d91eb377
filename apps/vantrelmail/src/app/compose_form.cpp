#include "app/compose_form.hpp"

#include "compose/outgoing_message.hpp"
#include "parse/text.hpp"

#include <fmt/format.h>

namespace vantrel::mail {

std::string sender_label(const Account& account) {
    if (account.name.empty()) return account.email;
    return fmt::format("{} <{}>", account.name, account.email);
}

std::string sender_menu_text(std::span<const Account> accounts, std::string_view from) {
    for (const auto& account : accounts) {
        if (account.id == from) return sender_label(account);
    }
    return {};
}

std::string_view last_recipient(std::string_view to) {
    const auto separator = to.find_last_of(",;");
    const auto piece = separator == std::string_view::npos ? to : to.substr(separator + 1);
    return trim_white_space(piece);
}

bool wants_suggestions(std::string_view fragment) {
    if (fragment.find('@') != std::string_view::npos) return false;
    std::size_t chars = 0;
    for_each_char(fragment, [&](auto, std::string_view) { ++chars; });
    return chars >= 2;
}

std::string suggestion_recipient(std::string_view suggestion) {
    if (parse_recipient(suggestion)) return std::string(suggestion);
    // A sender is listed with the name as it came in ("Byron, George <g@example.org>"): in To, a
    // comma or a bracket in it would break the recipient apart, so the name goes in quotes (less
    // any quote or backslash of its own, which would end the quotes early).
    const auto open = suggestion.rfind(" <");
    if (open == std::string_view::npos || !suggestion.ends_with('>')) return std::string(suggestion);
    std::string quoted = "\"";
    for (char c : trim_white_space(suggestion.substr(0, open)))
        if (c != '"' && c != '\\') quoted += c;
    quoted += "\"";
    quoted += suggestion.substr(open);
    return parse_recipient(quoted) ? quoted : std::string(suggestion);
}

std::string apply_suggestion(std::string_view to, std::string_view suggestion) {
    std::vector<std::string_view> pieces;
    std::string_view rest = to;
    for (;;) {
        const auto separator = rest.find_first_of(",;");
        const auto piece = trim_white_space(rest.substr(0, separator));
        if (!piece.empty()) pieces.push_back(piece);
        if (separator == std::string_view::npos) break;
        rest = rest.substr(separator + 1);
    }
    // The last piece is the one being typed; it gives way to the suggestion.
    if (!pieces.empty()) pieces.pop_back();
    std::string out;
    for (auto piece : pieces) {
        out.append(piece);
        out.append(", ");
    }
    out.append(suggestion_recipient(suggestion));
    out.append(", ");
    return out;
}

namespace {

std::optional<std::pair<std::int64_t, std::int64_t>> store_version(MailStore& store) {
    auto stmt = store.db().prepare("PRAGMA data_version");
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    return std::pair(stmt->int64(0), store.db().write_count());
}

// Fragments typed one after another; more are dropped rather than kept for the session.
constexpr std::size_t cached_fragments = 64;

} // namespace

const std::vector<std::string>& SuggestionCache::suggestions(MailStore& store, std::string_view fragment) {
    const auto version = store_version(store);
    if (!version) {
        // Without the version nothing can be trusted to be current: ask the store.
        version_.reset();
        lists_.clear();
        uncached_ = store.suggest_contacts(fragment, suggestion_limit);
        return uncached_;
    }
    if (version_ != version || lists_.size() >= cached_fragments) {
        lists_.clear();
        version_ = version;
    }
    auto it = lists_.find(fragment);
    if (it == lists_.end())
        it = lists_.emplace(std::string(fragment), store.suggest_contacts(fragment, suggestion_limit)).first;
    return it->second;
}

SuggestionMap compose_suggestions(std::span<const ComposeWindow> composes, MailStore& store, SuggestionCache& cache) {
    SuggestionMap map;
    for (const auto& window : composes) {
        const auto fragment = last_recipient(window.to);
        std::vector<std::string> list;
        if (wants_suggestions(fragment)) list = cache.suggestions(store, fragment);
        map[window.id] = std::move(list);
    }
    return map;
}

SuggestionMap compose_suggestions(std::span<const ComposeWindow> composes, MailStore& store) {
    SuggestionCache fresh;
    return compose_suggestions(composes, store, fresh);
}

std::string last_component(const std::filesystem::path& path) {
    // Trailing separators and "." steps name no file of their own: "a/b/" and "a/b/." end in "b".
    std::string last;
    for (const auto& part : path) {
        const auto& text = part.native();
        if (text.empty() || text == ".") continue;
        last = text;
    }
    // The root and a step up have no name to show.
    if (last == ".." || last == "/") return {};
    return last;
}

std::string attachment_chip_label(const std::filesystem::path& path) {
    return fmt::format("📎 {}  ×", utf8::repair(last_component(path)));
}

void remove_attachment(ComposeWindow& window, std::size_t index) {
    if (index < window.attachments.size()) window.attachments.erase(window.attachments.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace vantrel::mail
