/*
 * Prints a document by writing it to a text file in a private temporary folder and sending that
 * file to the chosen printer once per copy. Listing printers and printing run on detached threads,
 * which own their data and answer through channels. The dialog keeps the receiving ends, and
 * poll_print_dialog has to be called repeatedly to pick the answers up.
 */
#include "print/printing.hpp"

#include "text/text_stats.hpp"

#include "vantrel/folders.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

namespace vantrel::notes {

// Returns at once with the list still pending; `printers_rx` stays set until poll_print_dialog has
// taken the list.
PrintDialog open_print_dialog(gui::RepaintHandle repaint) {
    auto [tx, rx] = channel<std::vector<Printer>>();
    std::thread(printer_list_thread, std::move(tx), repaint).detach();
    PrintDialog dialog;
    dialog.printers_rx.emplace(std::move(rx));
    return dialog;
}

// Each unwanted character becomes one underscore, so "a/b:c" gives "a_b_c". Other bytes of UTF-8
// text pass through unchanged.
std::string sanitize_file_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                // The two bytes are one control character, so both are consumed for a single
                // underscore.
                out += '_';
                ++i;
                continue;
            }
        }
        if (c < 0x20 || c == 0x7F || std::string_view("\\/:*?\"<>|").find(char(c)) != std::string_view::npos) {
            out += '_';
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string print_file_name(std::string_view title) {
    while (title.ends_with(".txt")) title.remove_suffix(4);
    const std::string name = sanitize_file_name(title);
    const std::string_view trimmed = trim_white_space(name);
    // `trimmed` only points into `name`, so the text is copied here. A title of ".txt" has nothing
    // left by now and becomes "Untitled.txt".
    std::string result = trimmed.empty() ? std::string("Untitled") : std::string(trimmed);
    return result + ".txt";
}

std::string print_content(std::string_view text) {
    std::string out = "\xEF\xBB\xBF";
    out.reserve(text.size() + text.size() / 16 + 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The CR of a pair is dropped here because the LF after it brings its own. "a\nb" and
        // "a\r\nb" therefore both come out with a single CR LF, while a lone CR is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') out += '\r';
        out += text[i];
    }
    return out;
}

JobResult print_document(std::string_view text, std::string_view title, const std::string& printer,
                         std::uint32_t copies) {
    const auto temp = user_temp_dir();
    if (!temp) return std::unexpected(temp.error());
    return print_document_in(*temp / std::string(print_folder_name), text, title, printer, copies);
}

JobResult print_document_in(const std::filesystem::path& folder, std::string_view text, std::string_view title,
                            const std::string& printer, std::uint32_t copies) {
    if (auto made = create_private_dirs(folder); !made) return std::unexpected(made.error());
    const auto file = folder / print_file_name(title);
    {
        // Titles that lead to the same name share one file, and the newer print replaces its
        // content. The enclosing block closes the stream, and so flushes it, before the file is
        // sent.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string content = print_content(text);
        if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) {
            // errno is saved before other calls can change it. A stream may fail without setting
            // it, and then a general I/O error is reported.
            const int err = errno;
            return std::unexpected(std::string(std::strerror(err != 0 ? err : EIO)));
        }
    }
    // A count of 0 still prints once. Each copy is sent separately, so when one fails the earlier
    // ones have already gone out.
    const std::uint32_t runs = std::clamp<std::uint32_t>(copies, 1, most_copies);
    for (std::uint32_t run = 0; run < runs; ++run) {
        auto sent = send_to_printer(file, printer);
        if (!sent) {
            if (sent.error().kind == PrintFailure::NotStarted) {
                return std::unexpected(fmt::format("Couldn't start printing ({}).", sent.error().text));
            }
            // lp hands the job to CUPS; a refusal there is what the user must look into.
            return std::unexpected(fmt::format("CUPS couldn't print to {}.", printer));
        }
    }
    return fmt::format("Sent to {}.", printer);
}

void printer_list_thread(Sender<std::vector<Printer>> tx, gui::RepaintHandle repaint) {
    // The list is sent before the repaint is requested, so a poll during that repaint can find it.
    tx.send(list_printers());
    repaint.request_repaint();
}

// Takes its strings by value, because the detached thread may outlive the caller's copies.
void print_job_thread(std::string text, std::string title, std::string printer, std::uint32_t copies,
                      Sender<JobResult> tx, gui::RepaintHandle repaint) {
    tx.send(print_document(text, title, printer, copies));
    repaint.request_repaint();
}

// Never waits. A receiver is dropped once it has delivered, so each answer is reported as arrived
// once.
bool poll_print_dialog(PrintDialog& dialog) {
    bool arrived = false;
    if (dialog.printers_rx) {
        if (auto list = dialog.printers_rx->try_recv()) {
            // The first printer becomes the selection, or an empty name if there is none. This
            // must come before the list is moved away.
            dialog.printer = list->empty() ? std::string() : list->front().name;
            dialog.printers = std::move(*list);
            dialog.printers_rx.reset();
            arrived = true;
        }
    }
    if (dialog.job_rx) {
        if (auto result = dialog.job_rx->try_recv()) {
            dialog.job_result = std::move(*result);
            dialog.job_rx.reset();
            arrived = true;
        }
    }
    return arrived;
}

void start_print_job(PrintDialog& dialog, std::string text, std::string title, gui::RepaintHandle repaint) {
    auto [tx, rx] = channel<JobResult>();
    // The thread gets copies of the printer and the count, so later changes in the dialog don't
    // affect this job.
    std::thread(print_job_thread, std::move(text), std::move(title), dialog.printer, dialog.copies, std::move(tx),
                repaint)
        .detach();
    dialog.job_rx.emplace(std::move(rx));
    // Clears the previous job's outcome so that it isn't taken for this one's.
    dialog.job_result.reset();
}

} // namespace vantrel::notes
