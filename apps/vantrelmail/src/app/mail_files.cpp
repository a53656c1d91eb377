// What the mail window does with files: attachments opened or saved, message files shown in the
// viewer, files dropped onto the window, pages and links handed to the desktop.
#include "app/attachment_files.hpp"
#include "app/mail_app.hpp"
#include "app/mail_texts.hpp"

#include <vantrel/atomic_file.hpp>
#include <vantrel/folders.hpp>
#include <vantrel/read_file.hpp>


#include <fmt/format.h>

namespace vantrel::mail {

namespace {

// The extension rule of message files: the text after the last '.' of the last component.
bool is_message_file(const std::filesystem::path& path) {
    return pick_eml_argument(std::vector<std::string>{path.string()}).has_value();
}

// The save dialog proposes the safe form of the name; the file is replaced whole or not at all.
void save_where_chosen(MailApp& app, const std::string& name, std::string_view bytes) {
    if (!app.save_dialog) return;
    auto chosen = app.save_dialog(safe_file_name(name));
    if (!chosen) {
        app.show_error(fmt::format("Couldn't save {}: {}", name, chosen.error()));
        return;
    }
    if (!*chosen) return;
    if (auto written = write_atomic(**chosen, bytes); !written) {
        app.show_error(fmt::format("Couldn't save {}: {}", name, io_error_text(written.error())));
        return;
    }
    app.set_status(fmt::format("Saved {}", (*chosen)->string()), false, MonoClock::now());
}

} // namespace

void MailApp::open_with_desktop(const std::string& target, std::string_view shown_name) {
    if (!opener) return;
    if (auto opened = opener(target); !opened) show_error(fmt::format("Couldn't open {}: {}", shown_name, opened.error()));
}

void MailApp::open_html(const std::string& html) {
    // A page that cannot be written opens nothing; there is nothing the user could change.
    if (auto file = write_html_for_browser(html)) open_with_desktop(file->string(), "the message in the browser");
}

void MailApp::open_attachment(std::uint64_t index, bool open) {
    if (!reading) return;
    const AttachmentInfo* attachment = nullptr;
    for (const auto& a : reading->attachments) {
        if (a.index == index) attachment = &a;
    }
    if (!attachment) return;
    const std::string name = attachment->name; // the pane may change under a blocking dialog
    auto raw = store.raw_message(reading->summary.id);
    if (!raw) return;
    auto bytes = attachment_bytes(*raw, index);
    if (!bytes) return;
    const std::string file_name = safe_file_name(name);
    if (open) {
        // The private temporary folder: in a shared one another user could swap the file before
        // the program that opens it reads it.
        auto folder = user_temp_subdir("vantrelmail-open");
        if (!folder) {
            show_error(fmt::format("Couldn't save {}: {}", name, folder.error()));
            return;
        }
        auto written = write_private_file(*folder, file_name, *bytes);
        if (!written) {
            show_error(fmt::format("Couldn't save {}: {}", name, written.error()));
            return;
        }
        open_with_desktop(written->string(), name);
        return;
    }
    save_where_chosen(*this, name, *bytes);
}

void MailApp::open_eml(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        show_error(fmt::format("Couldn't open {}: {}", path.string(), io_error_text(bytes.error())));
        return;
    }
    ParsedMessage message = parse_message(*bytes);
    eml = EmlViewer{path, std::move(message), std::move(*bytes)};
}

void MailApp::save_eml_attachment(std::uint64_t index) {
    if (!eml) return;
    std::string name;
    for (const auto& a : eml->message.attachments) {
        if (a.index == index) name = a.name;
    }
    auto bytes = attachment_bytes(eml->bytes, index);
    if (!bytes) return;
    save_where_chosen(*this, name, *bytes);
}

void MailApp::take_dropped_files(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        if (file.empty()) continue;
        if (is_message_file(file)) {
            open_eml(file);
            continue;
        }
        // A window closed while it sends is kept hidden until its result; a file attached to it
        // would go nowhere.
        auto last_open = [&]() -> ComposeWindow* {
            for (auto it = composes.rbegin(); it != composes.rend(); ++it) {
                if (it->open) return &*it;
            }
            return nullptr;
        };
        if (!last_open()) new_compose();
        if (ComposeWindow* window = last_open()) window->attachments.push_back(file);
    }
}

} // namespace vantrel::mail
