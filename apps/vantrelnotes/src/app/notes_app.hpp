#pragma once
// The notes editor's state apart from its drawing: the tabs, opening, saving and closing, the
// requests that menus, shortcuts, the find bar and the go-to-line dialog leave for the editor
// panel, and the unsaved-changes prompt.
#include "app/file_dialogs.hpp"
#include "doc/doc.hpp"
#include "print/printing.hpp"

#include "vantrel/gui_shell.hpp"
#include "vantrel/shortcuts.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::notes {

struct Tab {
    std::uint64_t id = 0;
    Doc doc;
};

struct ClosePrompt {
    struct Tab {
        std::size_t index = 0;
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    struct Quit {
        friend bool operator==(const Quit&, const Quit&) = default;
    };
    std::variant<Tab, Quit> what;
    friend bool operator==(const ClosePrompt&, const ClosePrompt&) = default;
};

inline constexpr float default_editor_font_size = 14.0f;
inline constexpr float smallest_editor_font_size = 8.0f;
inline constexpr float largest_editor_font_size = 48.0f;

// The open dialog's filters, in order.
std::vector<FileFilter> open_dialog_filters();

// Paths naming the same file: '/' separates, repeated separators and "." components do not
// matter; letter case, ".." and links do.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

enum class ShortcutAction {
    SaveAs, Save, NewTab, Open, CloseTab, Find, Replace, GoToLine, Print, TimeDate,
    DefaultSize, Bigger, Smaller,
};

// The editor's keyboard shortcuts, in the order they are tested ("Ctrl" is the command key).
std::span<const gui::Shortcut<ShortcutAction>> notes_shortcuts();

enum class PromptAnswer { Save, DontSave, Cancel };

struct NotesApp {
    std::optional<std::pair<std::size_t, std::size_t>> pending_selection;
    std::optional<std::size_t> pending_scroll_line;
    std::optional<ClosePrompt> close_prompt;
    std::optional<PrintDialog> print_dialog;
    std::vector<Tab> tabs;
    std::string find_query;
    std::string replace_text;
    std::string find_status;
    std::size_t find_counter = 0;
    bool find_open = false;
    bool replace_mode = false;
    bool match_case = false;
    bool focus_find = false;
    std::optional<std::string> status;
    std::optional<std::string> pending_insert;
    std::optional<std::string> goto_input;
    std::size_t active = 0;
    std::uint64_t tab_counter = 0;
    std::size_t cursor_line = 1;
    std::size_t cursor_col = 1;
    float font_size = default_editor_font_size;
    bool word_wrap = true;
    bool quit_confirmed = false;

    // Not shown: the dialogs, the repaint handle for the worker threads and the large-file
    // limits (tests make them small).
    std::shared_ptr<FileDialogs> dialogs;
    gui::RepaintHandle repaint;
    LoadLimits load_limits;
    // The go-to text as the dialog last drew it; a different text was set from outside.
    std::optional<std::string> goto_drawn;
    // Give the active tab's editor the keyboard in the next frame (after start and for a new
    // tab), so that typing needs no click first.
    bool focus_editor = false;
    // The tab whose failed save `status` reports, with that message: saving that tab later
    // removes the message, unless a newer one took its place.
    struct SaveFailure {
        std::uint64_t tab_id = 0;
        std::string message;
    };
    std::optional<SaveFailure> save_failure;

    // The state at start: the paths opened in order, else one untitled tab.
    static NotesApp create(const std::vector<std::filesystem::path>& paths, std::shared_ptr<FileDialogs> dialogs,
                           gui::RepaintHandle repaint = {}, LoadLimits limits = {});

    void new_tab();
    void open();
    void open_path(const std::filesystem::path& path);
    Doc& active_doc();
    bool save(std::size_t index, bool save_as);
    void close_tab(std::size_t index);
    void request_close_tab(std::size_t index);
    void open_dropped(const std::vector<std::filesystem::path>& paths);

    // The action of a shortcut or the matching menu item.
    void run_shortcut(ShortcutAction s);
    void open_print();

    // Window title: "{} — {}" with the active document's title and the program's name.
    std::string title_text();

    // The close request of the window: true when it must be cancelled (a prompt is now open).
    bool intercept_close();

    // The tabs the open prompt is about and its question.
    std::vector<std::size_t> prompt_tabs() const;
    std::string prompt_question() const;
    // The prompt's answer; true when the window is to close now.
    bool answer_prompt(PromptAnswer answer);

    // Find bar and replacement row.
    void find_query_changed() { find_counter = 0; }
    void find_next();
    void replace_all_matches();

    // The go-to-line dialog's line count for the active document.
    std::size_t goto_line_count();
    // Applies a submitted go-to text; false when it is not a number (the dialog stays).
    bool submit_goto(std::string_view typed);

    // The status bar's text for the active document.
    std::string status_text();
};

// The number of a go-to text: white space trimmed, one "+" allowed, digits only, 64 bits.
std::optional<std::uint64_t> parse_goto_number(std::string_view typed);

// The current local time as "%H:%M %d/%m/%Y".
std::string time_date_text();

// The status bar's text for a document and the editor's cursor.
std::string status_text_for(const Doc& doc, std::size_t line, std::size_t col);

} // namespace vantrel::notes
