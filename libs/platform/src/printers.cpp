/*
 * Lists printers and submits print jobs through the lpstat and lp commands. The parsing functions
 * work on plain text and start no program, so they can be tested alone; list_printers feeds them
 * the output of two lpstat runs. The commands run in the C locale because the parser looks for an
 * English phrase.
 */
#include "vantrel/printers.hpp"

#include "vantrel/process.hpp"

#include <algorithm>

namespace vantrel {

namespace {

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

std::vector<std::string> parse_printer_names(std::string_view listing) {
    std::vector<std::string> names;
    while (!listing.empty()) {
        const auto end = listing.find('\n');
        const auto line = trim(listing.substr(0, end));
        if (!line.empty()) names.emplace_back(line);
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
    }
    return names;
}

// "system default destination: Office" gives "Office". Text without the prefix, or with nothing
// after it on that line, gives no default.
std::optional<std::string> parse_default_printer(std::string_view text) {
    static constexpr std::string_view prefix = "system default destination:";
    const auto at = text.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    auto rest = text.substr(at + prefix.size());
    rest = rest.substr(0, rest.find('\n'));
    rest = trim(rest);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::vector<Printer> list_printers() {
    const auto listing = run_program("lpstat", {"-e"}, true);
    // Without a listing the result is simply empty; the caller gets no reason.
    if (!listing) return {};
    std::optional<std::string> default_name;
    if (const auto d = run_program("lpstat", {"-d"}, true)) default_name = parse_default_printer(d->out);
    std::vector<Printer> printers;
    for (auto& name : parse_printer_names(listing->out)) {
        // Compared before the name is moved into the list, since the moved-from string can't be
        // relied on.
        const bool is_default = default_name && name == *default_name;
        printers.push_back({std::move(name), is_default});
    }
    // Puts the default printer first and leaves the others in the order lpstat gave.
    std::stable_partition(printers.begin(), printers.end(), [](const Printer& p) { return p.is_default; });
    return printers;
}

std::expected<void, PrintError> send_to_printer(const std::filesystem::path& file, const std::string& printer) {
    // "-d" and the name as two arguments, so a name is never read as another option; the file
    // path is absolute and cannot start with "-".
    const auto run = run_program("lp", {"-d", printer, file.string()}, true);
    // NotStarted carries the reason; Refused has no text, because run_program sends the error
    // output of lp to /dev/null.
    if (!run) return std::unexpected(PrintError{PrintFailure::NotStarted, run.error()});
    if (run->exit_code != 0) return std::unexpected(PrintError{PrintFailure::Refused, {}});
    return {};
}

} // namespace vantrel
