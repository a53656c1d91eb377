#pragma once
// The system's printers: listing them and handing a file to one (the print spooler's own
// command-line tools, started with an argument vector and searched in PATH).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct Printer {
    std::string name;
    bool is_default = false;
    friend bool operator==(const Printer&, const Printer&) = default;
};

// Printer names of a destination listing, one a line.
std::vector<std::string> parse_printer_names(std::string_view listing);
// The default printer of the spooler's "system default destination: NAME" line, if any.
std::optional<std::string> parse_default_printer(std::string_view text);

// The installed printers, default printers first; empty on every failure.
std::vector<Printer> list_printers();

// Hands one copy of the file to the printer; the error says why it was not accepted.
enum class PrintFailure { NotStarted, Refused };
struct PrintError {
    PrintFailure kind = PrintFailure::Refused;
    std::string text; // the system's error text when the spooler could not be started
};
std::expected<void, PrintError> send_to_printer(const std::filesystem::path& file, const std::string& printer);

} // namespace vantrel
