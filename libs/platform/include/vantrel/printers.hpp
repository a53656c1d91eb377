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

// The output and exit code of a finished program.
struct ProgramOutput {
    std::string out;
    int exit_code = 0;
};

// Runs `program` (searched in PATH) with `args`, reads its whole standard output (standard error
// is dropped) and waits for it. With `c_locale` it runs with LC_ALL=C, so texts that are parsed
// do not depend on the user's language. The error is the system's text when it cannot be started.
std::expected<ProgramOutput, std::string> run_program(const std::string& program, const std::vector<std::string>& args,
                                                      bool c_locale = true);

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
