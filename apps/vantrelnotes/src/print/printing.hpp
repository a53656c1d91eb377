#pragma once
// Printing the active document: a copy of its text in the user's temporary folder handed to
// the chosen printer once per copy, and the print dialog's state.
#include "vantrel/channel.hpp"
#include "vantrel/gui_shell.hpp"
#include "vantrel/printers.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::notes {

inline constexpr std::uint32_t most_copies = 99;
inline constexpr std::string_view print_folder_name = "VantrelNotes print";

// A success text, or an error text.
using JobResult = std::expected<std::string, std::string>;

struct PrintDialog {
    std::optional<std::size_t> page_estimate;
    std::optional<JobResult> job_result;
    std::optional<Receiver<std::vector<Printer>>> printers_rx;
    std::optional<Receiver<JobResult>> job_rx;
    std::string printer;
    std::optional<std::vector<Printer>> printers;
    std::uint32_t copies = 1;
};

// Starts the printer-list thread; its list arrives through `printers_rx`.
PrintDialog open_print_dialog(gui::RepaintHandle repaint);

// Each character a file name may not hold (\ / : * ? " < > | and control characters) as "_".
std::string sanitize_file_name(std::string_view text);
// The print copy's file name for a document title.
std::string print_file_name(std::string_view title);
// The text in UTF-8 with a byte-order mark and CR LF line ends.
std::string print_content(std::string_view text);

// Writes the print copy into `folder` and sends it `copies` times (0 as 1, at most 99).
JobResult print_document(std::string_view text, std::string_view title, const std::string& printer,
                         std::uint32_t copies);
JobResult print_document_in(const std::filesystem::path& folder, std::string_view text, std::string_view title,
                            const std::string& printer, std::uint32_t copies);

// The worker bodies: one result each, then a repaint.
void printer_list_thread(Sender<std::vector<Printer>> tx, gui::RepaintHandle repaint);
void print_job_thread(std::string text, std::string title, std::string printer, std::uint32_t copies,
                      Sender<JobResult> tx, gui::RepaintHandle repaint);

// Takes what the threads sent (without waiting). Returns whether anything arrived.
bool poll_print_dialog(PrintDialog& dialog);
// Starts a print job with a copy of the text; clears the last result.
void start_print_job(PrintDialog& dialog, std::string text, std::string title, gui::RepaintHandle repaint);

} // namespace vantrel::notes
