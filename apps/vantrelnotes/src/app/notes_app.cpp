/*
 * Keeps the editor's tabs and carries out its commands: opening, saving, closing, searching, going
 * to a line and building the title and status texts. Tabs are addressed by index, which shifts
 * when one closes, while their ids stay fixed. Results meant for the editor widget are left in the
 * pending fields, and closing dirty documents goes through a prompt whose answer does the saving
 * and closing. Paths are handled in order, and failures end up as text in the status field.
 */
#include "app/notes_app.hpp"
#include "vantrel/utf8.hpp"

#include "text/text_search.hpp"
#include "text/text_stats.hpp"

#include "vantrel/atomic_file.hpp"
#include "vantrel/brand.hpp"
#include "vantrel/text_edit_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

namespace vantrel::notes {

namespace {

// Splits at '/' and drops empty and "." parts, so "/a//b/./c" gives "/", "a", "b", "c". The
// leading "/" is kept as a part of its own, so that "/a" and "a" stay different. The views point
// into the argument, which must outlive the result.
std::vector<std::string_view> path_components(const std::string& s) {
    std::vector<std::string_view> parts;
    std::string_view rest = s;
    if (rest.starts_with('/')) parts.emplace_back("/");
    while (!rest.empty()) {
        const auto end = rest.find('/');
        const auto part = rest.substr(0, end);
        if (!part.empty() && part != ".") parts.push_back(part);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return parts;
}

// True for a blank tab that can be replaced without losing anything.
bool is_untouched_untitled(const Doc& doc) { return !doc.path && !doc.dirty && doc.text.empty(); }

} // namespace

std::vector<FileFilter> open_dialog_filters() {
    return {{"Text files", {"txt", "log", "ini", "cfg", "conf", "json", "xml", "yaml", "yml", "toml"}},
            {"All files", {"*"}}};
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The strings need names here because the component views refer to them during the comparison.
    const std::string sa = a.string(), sb = b.string();
    return path_components(sa) == path_components(sb);
}

NotesApp NotesApp::create(const std::vector<std::filesystem::path>& paths, std::shared_ptr<FileDialogs> dialogs,
                          gui::RepaintHandle repaint, LoadLimits limits) {
    NotesApp app;
    app.dialogs = std::move(dialogs);
    app.repaint = std::move(repaint);
    app.load_limits = limits;
    for (const auto& p : paths) app.open_path(p);
    // Also reached when every given path failed to load, so the editor starts with a tab in any
    // case; the last failure is still in the status.
    if (app.tabs.empty()) app.new_tab();
    app.focus_editor = true;
    return app;
}

void NotesApp::new_tab() {
    // The counter only goes up, so an id is not reused after its tab closes.
    ++tab_counter;
    tabs.push_back(Tab{tab_counter, Doc{}});
    active = tabs.size() - 1;
    focus_editor = true;
}

void NotesApp::open() {
    if (!dialogs) return;
    const auto chosen = dialogs->pick_files(open_dialog_filters());
    if (!chosen) {
        status = fmt::format("Couldn't show the file dialog: {}", chosen.error());
        return;
    }
    // A cancelled dialog gives an empty list, and nothing happens.
    for (const auto& p : *chosen) open_path(p);
}

// Shows the file in a tab. A file that is already open is only activated, not read again, so its
// unsaved edits survive.
void NotesApp::open_path(const std::filesystem::path& path) {
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].doc.path && same_path(*tabs[i].doc.path, path)) {
            active = i;
            return;
        }
    }
    auto loaded = Doc::load(path, load_limits);
    if (!loaded) {
        status = fmt::format("Couldn't open {}: {}", path.string(), io_error_text(loaded.error()));
        return;
    }
    // The lone blank tab makes way for the file, but only after loading succeeded; a failed open
    // leaves it in place.
    if (tabs.size() == 1 && is_untouched_untitled(tabs.front().doc)) tabs.clear();
    ++tab_counter;
    tabs.push_back(Tab{tab_counter, std::move(*loaded)});
    active = tabs.size() - 1;
}

void NotesApp::open_dropped(const std::vector<std::filesystem::path>& paths) {
    for (const auto& p : paths) {
        if (!p.empty()) open_path(p);
    }
}

// The document in front, after repairing the state if needed: a tab is made when there is none,
// and an index past the end moves to the last tab. The reference is into the tab vector, so adding
// or closing tabs can invalidate it.
Doc& NotesApp::active_doc() {
    if (tabs.empty()) new_tab();
    active = std::min(active, tabs.size() - 1);
    return tabs[active].doc;
}

// Returns true only when the file was written. A bad index, a large document, a missing dialog
// provider, a cancelled dialog and a failed write all give false, which answer_prompt takes as a
// reason not to close.
bool NotesApp::save(std::size_t index, bool save_as) {
    if (index >= tabs.size()) return false;
    Doc& doc = tabs[index].doc;
    if (doc.is_large()) return false;
    std::filesystem::path target;
    if (save_as || !doc.path) {
        std::string proposed = "Untitled.txt";
        if (doc.path && doc.path->has_filename()) proposed = doc.path->filename().string();
        if (!dialogs) return false;
        const auto chosen = dialogs->save_file(proposed);
        if (!chosen) {
            status = fmt::format("Couldn't show the file dialog: {}", chosen.error());
            return false;
        }
        if (!*chosen) return false;
        target = **chosen;
    } else {
        target = *doc.path;
    }
    // The failure is remembered by id rather than index, since closing another tab would make an
    // index point at a different document.
    const std::uint64_t tab_id = tabs[index].id;
    if (auto saved = doc.save(target); !saved) {
        status = fmt::format("Couldn't save {}: {}", target.string(), saved.error());
        save_failure = SaveFailure{tab_id, *status};
        return false;
    }
    if (save_failure && save_failure->tab_id == tab_id) {
        // The status is cleared only if it still shows this tab's failure; a message that came
        // later stays.
        if (status == save_failure->message) status.reset();
        save_failure.reset();
    }
    return true;
}

void NotesApp::close_tab(std::size_t index) {
    if (index < tabs.size()) {
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
        // A prompt open about another tab (a shortcut still closes tabs behind it) stays about
        // the same document, so its answer never discards a tab the user was not asked about.
        if (auto* t = close_prompt ? std::get_if<ClosePrompt::Tab>(&close_prompt->what) : nullptr) {
            if (t->index == index) {
                close_prompt.reset();
            } else if (t->index > index) {
                // The erased tab lay before the prompt's one, so that one moved down: a prompt
                // about index 3 becomes index 2 when tab 1 closes.
                --t->index;
            }
        }
    }
    if (tabs.empty()) {
        // The tab list is never left empty; closing the last tab leaves a fresh untitled one.
        new_tab();
        active = 0;
    } else {
        active = std::min(active, tabs.size() - 1);
    }
}

// Closes a clean tab at once. A dirty one stays open until answer_prompt gets the user's decision.
void NotesApp::request_close_tab(std::size_t index) {
    if (index >= tabs.size()) return;
    if (tabs[index].doc.dirty) {
        close_prompt = ClosePrompt{ClosePrompt::Tab{index}};
    } else {
        close_tab(index);
    }
}

void NotesApp::open_print() { print_dialog = open_print_dialog(repaint); }

std::span<const gui::Shortcut<ShortcutAction>> notes_shortcuts() {
    using gui::Key;
    using A = ShortcutAction;
    constexpr gui::Modifiers ctrl = gui::Modifiers::control();
    // Ctrl+Shift+S comes first and takes its press, so Ctrl+S does not run as well. Plus is the
    // key pad's plus; on the main keys it is Shift and the equals key, tested only when the key
    // pad's did not match.
    static constexpr std::array<gui::Shortcut<A>, 16> table{{
        {Key::S, gui::Modifiers::ctrl_shift(), A::SaveAs},
        {Key::S, ctrl, A::Save},
        {Key::N, ctrl, A::NewTab},
        {Key::O, ctrl, A::Open},
        {Key::W, ctrl, A::CloseTab},
        {Key::F, ctrl, A::Find},
        {Key::H, ctrl, A::Replace},
        {Key::G, ctrl, A::GoToLine},
        {Key::P, ctrl, A::Print},
        {Key::F5, {}, A::TimeDate, ctrl},
        {Key::Num0, ctrl, A::DefaultSize},
        {Key::Kp0, ctrl, A::DefaultSize, {}, true},
        {Key::KpAdd, ctrl, A::Bigger},
        {Key::Equal, ctrl, A::Bigger, {}, true},
        {Key::Minus, ctrl, A::Smaller},
        {Key::KpSubtract, ctrl, A::Smaller, {}, true},
    }};
    // The table is static, so the returned span stays valid after the call.
    return table;
}

void NotesApp::run_shortcut(ShortcutAction s) {
    switch (s) {
    case ShortcutAction::SaveAs: save(active, true); break;
    case ShortcutAction::Save: save(active, false); break;
    case ShortcutAction::NewTab: new_tab(); break;
    case ShortcutAction::Open: open(); break;
    case ShortcutAction::CloseTab: request_close_tab(active); break;
    case ShortcutAction::Find:
        find_open = true;
        focus_find = true;
        break;
    case ShortcutAction::Replace:
        find_open = true;
        replace_mode = true;
        focus_find = true;
        break;
    // An empty string, unlike no value, means the go-to dialog is open with nothing typed yet.
    case ShortcutAction::GoToLine: goto_input = std::string(); break;
    case ShortcutAction::Print: open_print(); break;
    // The text is only left here; it is not put into the document by this method.
    case ShortcutAction::TimeDate: pending_insert = time_date_text(); break;
    case ShortcutAction::DefaultSize: font_size = default_editor_font_size; break;
    // One step at a time, held within the limits: at 48 a further step stays at 48, and at 8 the
    // smaller step stays at 8.
    case ShortcutAction::Bigger: font_size = std::min(font_size + 1.0f, largest_editor_font_size); break;
    case ShortcutAction::Smaller: font_size = std::max(font_size - 1.0f, smallest_editor_font_size); break;
    }
}

std::string NotesApp::title_text() { return fmt::format("{} — {}", doc_title(active_doc()), brand().modules.notepad); }

bool NotesApp::intercept_close() {
    // Set by answer_prompt once the user has decided. Without it, documents left dirty by "don't
    // save" would bring the prompt up again on the next close request.
    if (quit_confirmed) return false;
    const bool any_dirty = std::ranges::any_of(tabs, [](const Tab& t) { return t.doc.dirty; });
    if (!any_dirty) return false;
    // Replaces a prompt that may be open about a single tab.
    close_prompt = ClosePrompt{ClosePrompt::Quit{}};
    return true;
}

// For a single tab this is the index stored in the prompt. For quitting, the dirty tabs are
// collected anew at each call, so the list follows saves made meanwhile.
std::vector<std::size_t> NotesApp::prompt_tabs() const {
    std::vector<std::size_t> list;
    if (!close_prompt) return list;
    if (const auto* t = std::get_if<ClosePrompt::Tab>(&close_prompt->what)) {
        list.push_back(t->index);
        return list;
    }
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].doc.dirty) list.push_back(i);
    }
    return list;
}

std::string NotesApp::prompt_question() const {
    if (!close_prompt) return {};
    if (const auto* t = std::get_if<ClosePrompt::Tab>(&close_prompt->what)) {
        const std::string title = t->index < tabs.size() ? doc_title(tabs[t->index].doc) : std::string();
        return fmt::format("Save changes to {}?", title);
    }
    const auto n = prompt_tabs().size();
    if (n == 1) return "You have an unsaved document. Save it before closing?";
    return fmt::format("You have {} unsaved documents. Save them before closing?", n);
}

bool NotesApp::answer_prompt(PromptAnswer answer) {
    if (!close_prompt) return false;
    const ClosePrompt prompt = *close_prompt;
    // Must be collected before the reset below, because prompt_tabs returns nothing without an
    // open prompt.
    const auto concerned = prompt_tabs();
    close_prompt.reset();
    if (answer == PromptAnswer::Cancel) return false;
    if (answer == PromptAnswer::Save) {
        for (const auto i : concerned) {
            // The first failed or cancelled save stops everything: tabs saved before it stay
            // saved, nothing is closed, and the prompt is gone. Saving removes no tabs, so the
            // collected indices hold throughout the loop.
            if (!save(i, false)) return false;
        }
    }
    if (std::holds_alternative<ClosePrompt::Quit>(prompt.what)) {
        quit_confirmed = true;
        return true;
    }
    close_tab(std::get<ClosePrompt::Tab>(prompt.what).index);
    return false;
}

// Searches the whole text again on each call and steps to the match numbered by find_counter, so
// edits between calls are taken into account.
void NotesApp::find_next() {
    Doc& doc = active_doc();
    const auto matches = find_all(doc.text, find_query, match_case);
    if (matches.empty()) {
        find_status = find_query.empty() ? std::string() : std::string("No matches");
        return;
    }
    // The remainder wraps around and also handles a list that became shorter: with 3 matches a
    // counter of 3 gives index 0, shown as "1 of 3".
    const std::size_t i = find_counter % matches.size();
    find_counter = i + 1;
    find_status = fmt::format("{} of {}", i + 1, matches.size());
    const auto& m = matches[i];
    if (doc.is_large()) {
        // A large document is shown by line, so it scrolls to the match's line, counted from 0,
        // instead of selecting text.
        pending_scroll_line = cursor_line_col(doc.text, m.start).line - 1;
    } else {
        // Matches are byte ranges but the selection counts characters. In "éa" the "a" is at bytes
        // 2 to 3, which becomes the selection 1 to 2.
        const std::size_t start = utf8::byte_to_char(doc.text, m.start);
        const std::size_t length = utf8::count_chars(std::string_view(doc.text).substr(m.start, m.end - m.start));
        pending_selection = std::pair{start, start + length};
    }
}

void NotesApp::replace_all_matches() {
    Doc& doc = active_doc();
    if (doc.is_large()) return;
    const std::size_t count = replace_all(doc.text, find_query, replace_text, match_case);
    // Without a replacement the document keeps its dirty state, and the widget is not told of a
    // change.
    if (count > 0) {
        doc.dirty = true;
        ++doc.text_version;
    }
    find_status = fmt::format("Replaced {}", count);
}

// For example, " +12 " gives 12, while "-3", "++5", "+ 5" and an empty text give no number.
std::optional<std::uint64_t> parse_goto_number(std::string_view typed) {
    typed = trim_white_space(typed);
    if (typed.starts_with('+')) typed.remove_prefix(1);
    if (typed.empty()) return std::nullopt;
    if (!std::ranges::all_of(typed, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), value);
    // Digits alone are not enough: 99999999999999999999 does not fit in 64 bits and is refused
    // here, not cut down.
    if (ec != std::errc() || end != typed.data() + typed.size()) return std::nullopt;
    return value;
}

std::size_t NotesApp::goto_line_count() {
    const Doc& doc = active_doc();
    if (doc.is_large()) return doc.line_starts->size();
    // The text after the last line feed counts as a line even when empty: "a\nb\n" has 3 lines,
    // and an empty text has 1.
    return static_cast<std::size_t>(std::ranges::count(doc.text, '\n')) + 1;
}

bool NotesApp::submit_goto(std::string_view typed) {
    const auto number = parse_goto_number(typed);
    if (!number) return false;
    const std::size_t count = goto_line_count();
    // Out-of-range numbers go to the nearest line: in a 10-line document 0 becomes 1 and 500
    // becomes 10. The count is at least 1 for ordinary text, which keeps the range valid.
    const std::size_t target = static_cast<std::size_t>(std::clamp<std::uint64_t>(*number, 1, count));
    const Doc& doc = active_doc();
    if (doc.is_large()) {
        pending_scroll_line = target - 1;
    } else {
        const std::size_t c = utf8::byte_to_char(doc.text, line_start_offset(doc.text, target));
        // Equal ends select nothing and just place the cursor at the start of the line.
        pending_selection = std::pair{c, c};
    }
    return true;
}

std::string time_date_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    // The return value is the length written, without the terminating zero.
    const auto n = std::strftime(buffer, sizeof buffer, "%H:%M %d/%m/%Y", &local);
    return std::string(buffer, n);
}

std::string status_text_for(const Doc& doc, std::size_t line, std::size_t col) {
    const std::string_view encoding = display_name(doc.encoding);
    const std::string_view line_ends = doc.crlf ? "Windows (CRLF)" : "Unix (LF)";
    const double mb = static_cast<double>(doc.text.size()) / 1048576.0;
    if (doc.is_large()) {
        return fmt::format("{} lines · {:.1f} MB · {} · {}", doc.line_starts->size(), mb, encoding, line_ends);
    }
    // Up to and including 2 MiB the full statistics are counted; above that the size takes their
    // place.
    if (doc.text.size() <= 2097152) {
        const auto stats = text_stats(doc.text);
        return fmt::format("Ln {}, Col {} · {} lines · {} words · {} characters · {} · {}", line, col, stats.lines,
                           stats.words, stats.characters, encoding, line_ends);
    }
    return fmt::format("Ln {}, Col {} · {:.1f} MB · {} · {}", line, col, mb, encoding, line_ends);
}

std::string NotesApp::status_text() { return status_text_for(active_doc(), cursor_line, cursor_col); }

} // namespace vantrel::notes
