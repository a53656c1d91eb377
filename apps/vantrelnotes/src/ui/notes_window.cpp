/*
 * Draws the notes window afresh each frame with Dear ImGui and turns shortcuts and clicks into
 * calls on one shared NotesApp. The logic step runs shortcuts and close handling; the ui step lays
 * out the menu, tabs, find bar, editor and status rows from top to bottom, then at most one
 * dialog. The parts talk through one-shot requests kept in NotesApp, which the editor panel takes
 * out as it carries them out. Ordinary documents go to the toolkit's text editor, large ones to a
 * view that draws just the visible rows and cannot edit.
 */
#include "ui/notes_window.hpp"
#include "vantrel/utf8.hpp"

#include "text/text_stats.hpp"

#include "vantrel/shortcuts.hpp"
#include "vantrel/fonts.hpp"
#include "vantrel/suite_window.hpp"
#include "vantrel/test_hooks.hpp"
#include "vantrel/text_edit.hpp"
#include "vantrel/text_edit_model.hpp"
#include "vantrel/theme.hpp"
#include "vantrel/ui_kit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>

namespace vantrel::notes {

namespace {

constexpr ImU32 backdrop_color = ui::translucent(ui::colors::black, 100);
// Limit on the characters that large_file_view draws of one row; a longer row ends in "…".
constexpr std::size_t longest_row_chars = 20000;


// The `false` turns key repeat off, so a held Enter counts once.
bool enter_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false); }

// Lays a row's items out left to right and starts another line for an item that would pass
// `right`, so that a narrow window wraps the row instead of pushing items out of it.
class RowFlow {
public:
    // `right` is an x position inside the window, on the same scale as GetCursorPosX().
    explicit RowFlow(float right) : right_(right) {}
    void place(float width) {
        // The first item stays where the cursor already is, even if it is wider than the line.
        if (!first_) {
            ImGui::SameLine();
            // SameLine() has moved the cursor behind the previous item, so its x can be tested;
            // NewLine() then drops to the next line. With `right_` at 300 and the cursor at 250,
            // an item 50 wide stays and one 60 wide wraps.
            if (ImGui::GetCursorPosX() + width > right_) ImGui::NewLine();
        }
        first_ = false;
    }
    float right() const { return right_; }

private:
    float right_;
    bool first_ = true;
};

// Must give the width ImGui really uses for a button, or RowFlow wraps at the wrong place. The
// whole string is measured, so callers pass the visible label without its "##" part.
float button_width(const char* label) { return ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2; }

// A label in the toolkit's weak text colour, cut with "…" to `width`.
void weak_text_elided(std::string_view text, float width) {
    const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    // Colour channels are multiplied by the alpha, and passing 1.0 yields the alpha itself. White
    // at alpha 0.5 gives 0.5 * 255 + 0.5 = 128 in all four channels.
    const auto channel = [&](float v) { return static_cast<std::uint8_t>(std::clamp(v * c.w, 0.0f, 1.0f) * 255.0f + 0.5f); };
    ui::text_elided(Color32{channel(c.x), channel(c.y), channel(c.z), channel(1.0f)}, text, width);
}
bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

// Opens the modal popup the first frame its state exists; true while it is drawn. With a
// width, the content is that wide and its texts wrap there.
bool begin_modal(const char* id, std::optional<float> width = std::nullopt) {
    // A popup that is already open is left alone, so this can run on each frame of the dialog.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (width) {
        // The constraint applies to the outer window, so the padding of both sides is added: 380
        // with a padding of 8 becomes 396. Equal minimum and maximum widths fix the width while
        // the height follows the content.
        const float outer = *width + ImGui::GetStyle().WindowPadding.x * 2;
        ImGui::SetNextWindowSizeConstraints(ImVec2(outer, 0), ImVec2(outer, FLT_MAX));
    }
    // Placed again each frame by its middle, because the automatic size can change with the
    // content.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImGui::ColorConvertU32ToFloat4(backdrop_color));
    // After a true result the caller must call EndPopup(); after false it must not.
    const bool open = ImGui::BeginPopupModal(
        id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleColor();
    return open;
}

} // namespace

// ---- logic ----

void NotesProgram::logic(gui::Context& ctx) {
    // The shell never lets a shortcut's key share a frame with typing before it, so an action
    // here sees every character typed before its key (a save holds them, a new tab does not take
    // them from the tab they were typed in).
    for (const auto action : gui::take_shortcuts(ctx, notes_shortcuts())) app_.run_shortcut(action);
    // Closing the find bar or the go-to dialog gives the keyboard back to the text, so that typing
    // goes on where it was.
    if (std::exchange(refocus_after_escape_, false)) app_.focus_editor = true;
    // The flag was used up just above, so setting it here takes effect in the next call of
    // logic(). The repaint request makes that frame come without further input.
    if (app_.find_open && ctx.key_pressed(gui::Key::Escape)) {
        app_.find_open = false;
        refocus_after_escape_ = true;
        ctx.request_repaint();
    }
    // When the app holds the close back, the window stays open; close_prompt_dialog closes it
    // later, once an answer allows that.
    if (ctx.close_requested() && app_.intercept_close()) ctx.cancel_close();
    // Set last, so that the title shows what the shortcuts did in this frame.
    ctx.set_title(app_.title_text());
}

// Takes the dropped paths out of the input, so that whatever reads the input afterwards does not
// meet them again. The app is called with an empty list when nothing was dropped.
void NotesProgram::raw_input_hook(gui::Context&, gui::RawInput& input) {
    auto dropped = std::move(input.dropped_files);
    input.dropped_files.clear();
    app_.open_dropped(dropped);
}

gui::FontPreload notes_fonts() {
    // The editor's text, the prompts, dialog titles and accent buttons.
    return suite_font_preload({{gui::FontFamily::Monospace, default_editor_font_size}, {gui::FontFamily::Strong, gui::default_font_size}});
}

std::unique_ptr<NotesProgram> create_notes_program(gui::Context& ctx, const std::vector<std::filesystem::path>& paths,
                                                   std::shared_ptr<FileDialogs> dialogs, LoadLimits limits) {
    set_up_window(ctx);
    ctx.declare_fonts(notes_fonts());
    return std::make_unique<NotesProgram>(NotesApp::create(paths, std::move(dialogs), ctx.repaint_handle(), limits));
}

// ---- the window ----

namespace {

// The one-frame requests for the editor panel.
struct EditorRequests {
    // The two text offsets handed to gui::text_edit_set_selection().
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    // Used by large_file_view, which has no cursor to move.
    std::optional<std::size_t> scroll_line;
    std::optional<std::string> insert;
    bool focus = false;
};

// Taking a request also clears it in the app, so it is carried out once and not again on the next
// frame.
EditorRequests take_requests(NotesApp& app) {
    return {std::exchange(app.pending_selection, std::nullopt), std::exchange(app.pending_scroll_line, std::nullopt),
            std::exchange(app.pending_insert, std::nullopt), std::exchange(app.focus_editor, false)};
}

// Puts requests back; newer ones (`over`) win.
void put_requests(NotesApp& app, EditorRequests base, EditorRequests over) {
    // Fields are merged one by one: a scroll line in `base` survives next to a selection in
    // `over`, while of two selections the one in `over` stays. Focus carries no value that could
    // conflict, so either side is enough.
    app.pending_selection = over.selection ? over.selection : base.selection;
    app.pending_scroll_line = over.scroll_line ? over.scroll_line : base.scroll_line;
    app.pending_insert = over.insert ? std::move(over.insert) : std::move(base.insert);
    app.focus_editor = base.focus || over.focus;
}

} // namespace

void NotesProgram::ui(gui::Context& ctx) {
    // Requests made by the items drawn above the editor in this frame wait for the next frame:
    // the key that made them (Enter in the find field) must not reach the editor as well.
    EditorRequests due = take_requests(app_);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Set each frame, so that the panel follows the size of the system window.
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    // Popped right after Begin(), so that the square corners stay with this window and dialogs
    // keep the theme's rounding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##notes", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    menu_bar(ctx, app_);
    // The strip only reports the index; the close is requested here, after its loop over the tabs
    // has ended.
    if (auto closing = tab_strip(app_)) {
        app_.request_close_tab(*closing);
    }
    ImGui::Separator();
    if (app_.find_open) {
        find_panel(ctx, app_);
        ImGui::Separator();
    }
    // The status bar's height is known before the editor fills the rest.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Height of one status line including the gap below it.
    const float row = ImGui::GetFrameHeight() + style.ItemSpacing.y;
    // Looked up after the tab strip, which may have switched to another tab or added one.
    const Doc& shown = app_.active_doc();
    const bool notice_row =
        shown.notice && !notice_beside_status(app_.status_text(), *shown.notice, ImGui::GetContentRegionAvail().x);
    // One row for the status text, one more for an error message and one for a notice that does
    // not fit beside the text. With 20 px frames and 4 px spacing that is 28 px for the text
    // alone, 52 px with one extra row and 76 px with both. The last spacing leaves room around the
    // separator.
    const float status_height = row * (1.0f + (app_.status ? 1.0f : 0.0f) + (notice_row ? 1.0f : 0.0f)) + style.ItemSpacing.y;
    // By now the app holds only what the menu, tabs and find bar asked for in this frame. That is
    // set aside, and the requests from before the frame go back for editor_panel to find.
    EditorRequests later = take_requests(app_);
    put_requests(app_, std::move(due), {});
    // A negative height leaves that much free at the bottom. EndChild() is needed whatever
    // BeginChild() returns.
    ImGui::BeginChild("central", ImVec2(0, -status_height), false, ImGuiWindowFlags_NoScrollbar);
    editor_panel(ctx, app_);
    ImGui::EndChild();
    // What the editor panel left pending is joined with the requests set aside, which win where
    // both have a value.
    put_requests(app_, take_requests(app_), std::move(later));
    ImGui::Separator();
    status_panel(app_);
    ImGui::End();

    // One dialog at a time, the prompt first: two modals opened side by side would take each
    // other's place every frame and neither would take a click. A dialog waiting behind keeps
    // its state and comes back when the one in front closes.
    if (app_.close_prompt) {
        close_prompt_dialog(ctx, app_);
    } else if (app_.goto_input) {
        goto_dialog(app_);
    } else {
        // With the go-to dialog shut, the text it last drew is forgotten. Otherwise the next
        // opening would look like a text set from outside and reset the field.
        app_.goto_drawn.reset();
        print_dialog_step(ctx, app_);
    }
    // The backdrop of a dialog darkens over a few frames; draw them even without input.
    if ((app_.close_prompt || app_.goto_input || app_.print_dialog) && GImGui->DimBgRatio < 1.0f) {
        // DimBgRatio reaches 1 when the backdrop is fully dark, which ends these repaints.
        ctx.request_repaint();
    }

    // A closed tab's editor state is dropped; its id is never used again.
    for (const auto id : editor_ids_) {
        // `editor_ids_` still holds the tabs of the previous frame. If those were 1, 2 and 3 and
        // the app now has 1 and 3, the state of 2 is dropped. The id is built just as in
        // editor_panel and must stay so.
        if (std::ranges::none_of(app_.tabs, [id](const Tab& t) { return t.id == id; })) {
            gui::text_edit_forget(gui::text_edit_id("editor", id));
        }
    }
    // Rebuilt after the comparison, for the next frame.
    editor_ids_.clear();
    for (const auto& t : app_.tabs) editor_ids_.push_back(t.id);
}

void menu_bar(gui::Context&, NotesApp& app) {
    if (!ImGui::BeginMenuBar()) return;
    if (ImGui::BeginMenu("File")) {
        if (ImGui::MenuItem("New")) app.new_tab();
        if (ImGui::MenuItem("Open…")) app.open();
        if (ImGui::MenuItem("Save")) app.save(app.active, false);
        if (ImGui::MenuItem("Save As…")) app.save(app.active, true);
        ImGui::Separator();
        if (ImGui::MenuItem("Print…")) app.open_print();
        ImGui::Separator();
        // Fetched after the items above, since New or Open may change the list of tabs and leave
        // an earlier reference dangling.
        Doc& doc = app.active_doc();
        // A large document keeps its encoding and line ends: the submenu is greyed out.
        if (ImGui::BeginMenu("Encoding", !doc.is_large())) {
            for (const auto e : {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16Le, TextEncoding::Utf16Be,
                                 TextEncoding::Ansi}) {
                const std::string label(display_name(e));
                // Picking the encoding already in use changes nothing, so it does not mark the
                // document as modified.
                if (ImGui::MenuItem(label.c_str(), nullptr, doc.encoding == e) && doc.encoding != e) {
                    doc.encoding = e;
                    doc.dirty = true;
                }
            }
            ImGui::Separator();
            // Only the flag changes, not the text. The check on `doc.crlf` keeps a click on the
            // current style from marking the document as modified.
            if (ImGui::MenuItem("Windows line endings (CRLF)", nullptr, doc.crlf) && !doc.crlf) {
                doc.crlf = true;
                doc.dirty = true;
            }
            if (ImGui::MenuItem("Unix and macOS line endings (LF)", nullptr, !doc.crlf) && doc.crlf) {
                doc.crlf = false;
                doc.dirty = true;
            }
            ImGui::EndMenu();
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Close tab")) app.request_close_tab(app.active);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Edit")) {
        // These items take the same path as the keys, so menu and shortcut cannot drift apart.
        if (ImGui::MenuItem("Find…")) app.run_shortcut(ShortcutAction::Find);
        if (ImGui::MenuItem("Replace…")) app.run_shortcut(ShortcutAction::Replace);
        if (ImGui::MenuItem("Go to line…")) app.run_shortcut(ShortcutAction::GoToLine);
        ImGui::Separator();
        if (ImGui::MenuItem("Time and date (F5)")) app.run_shortcut(ShortcutAction::TimeDate);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("View")) {
        ImGui::MenuItem("Word wrap", nullptr, &app.word_wrap);
        if (ImGui::MenuItem("Bigger text")) app.run_shortcut(ShortcutAction::Bigger);
        if (ImGui::MenuItem("Smaller text")) app.run_shortcut(ShortcutAction::Smaller);
        if (ImGui::MenuItem("Default size")) app.run_shortcut(ShortcutAction::DefaultSize);
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
}

// Returns the index of the tab whose "×" was clicked instead of closing it, because removing a tab
// inside the loop would invalidate the index and the references in use.
std::optional<std::size_t> tab_strip(NotesApp& app) {
    std::optional<std::size_t> to_close;
    const ImGuiStyle& style = ImGui::GetStyle();
    RowFlow flow(ImGui::GetWindowContentRegionMax().x);
    const float line_width = flow.right() - ImGui::GetWindowContentRegionMin().x;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        const Tab& tab = app.tabs[i];
        // The tab's id rather than its index, so that the buttons keep their identity when a tab
        // before them closes.
        ImGui::PushID(static_cast<int>(tab.id));
        const std::string title = doc_title(tab.doc);
        // A title longer than the line is cut, so that its "×" stays inside the window.
        const float around = style.FramePadding.x * 2 + 2.0f + button_width("×") + 6.0f;
        // `around` is what a tab needs besides its title: the button's padding, the 2 px gap, the
        // "×" and the 6 px gap behind it. With a padding of 4 and an "×" 7 px wide that is 8 + 2 +
        // 15 + 6 = 31 px.
        const std::string shown = ui::elided(title, line_width - around);
        const float width = ImGui::CalcTextSize(shown.c_str()).x + around;
        flow.place(width);
        const bool selected = i == app.active;
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, selected ? 1.0f : 0.0f);
        // The active tab gets a border and a filled background, the others a transparent one. Two
        // pushes here, two pops below.
        ImGui::PushStyleColor(ImGuiCol_Button, selected ? ImGui::GetStyleColorVec4(ImGuiCol_Header) : ImVec4(0, 0, 0, 0));
        if (ImGui::Button(fmt::format("{}##tab", shown).c_str())) app.active = i;
        // Asks about the button just drawn, so it must follow it directly. The title goes through
        // "%s" because SetTooltip() takes a format string and a file name may hold a percent sign.
        if (shown != title && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", title.c_str());
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        ImGui::SameLine(0, 2.0f);
        if (ImGui::SmallButton("×##close")) to_close = i;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close");
        // The empty item behind the gap becomes the last item, and the next place() goes on from
        // there.
        ImGui::SameLine(0, 6.0f);
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::PopID();
    }
    flow.place(button_width("+"));
    // Adding a tab is left until after the loop, as it changes the list the loop walks.
    if (ImGui::SmallButton("+##new_tab")) app.new_tab();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("New");
    return to_close;
}

void find_panel(gui::Context& ctx, NotesApp& app) {
    const bool can_replace = !app.active_doc().is_large();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushID("find");
    RowFlow flow(ImGui::GetWindowContentRegionMax().x);
    flow.place(ImGui::CalcTextSize("Find").x);
    ImGui::AlignTextToFramePadding();
    ui::text("Find");
    flow.place(200);
    ImGui::SetNextItemWidth(200);
    // The focus call applies to the next widget, so it has to come before the field. The flag is
    // cleared so that the field does not grab the keyboard on every frame.
    if (app.focus_find) {
        ImGui::SetKeyboardFocusHere();
        app.focus_find = false;
    }
    if (ui::text_field("##find_query", app.find_query)) app.find_query_changed();
    // Enter ends editing in a one-line field. Both tests are needed: a click elsewhere also
    // deactivates the field, and Enter may be pressed while another widget is in use.
    bool next = ImGui::IsItemDeactivated() && enter_pressed();
    flow.place(button_width("Next"));
    // With `|=` the button is drawn even when Enter has already set `next`; a short-circuiting
    // `||` would make it vanish for that frame.
    next |= ImGui::Button("Next");
    if (next) {
        app.find_next();
        // What the search asks of the editor waits for the next frame, which has to come without
        // more input.
        ctx.request_repaint();
    }
    // The width of a checkbox: a square of frame height, the inner gap and the label.
    flow.place(ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Match case").x);
    ui::checkbox("Match case", &app.match_case);
    if (can_replace) {
        flow.place(ImGui::CalcTextSize("Replace…").x);
        // Given its own size, since a Selectable otherwise takes the rest of the line.
        if (ImGui::Selectable("Replace…", app.replace_mode, 0, ImGui::CalcTextSize("Replace…"))) {
            app.replace_mode = !app.replace_mode;
        }
    }
    flow.place(ImGui::CalcTextSize(app.find_status.c_str()).x);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ui::text(app.find_status);
    ImGui::PopStyleColor();
    // At the right end of the bar's last line.
    const float close_width = button_width("×");
    flow.place(close_width);
    // Moves the button to the right edge, but never left of where the flow put it. With the edge
    // at 500 and a button 20 wide it starts at 480.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), flow.right() - close_width));
    if (ImGui::SmallButton("×##close_find")) {
        app.find_open = false;
        app.focus_editor = true;
    }
    // The mode may still be on from another tab, so the size of the shown document is tested as
    // well. The second line has its own RowFlow, whose first item starts a new line.
    if (app.replace_mode && can_replace) {
        RowFlow row(flow.right());
        row.place(ImGui::CalcTextSize("With").x);
        ImGui::AlignTextToFramePadding();
        ui::text("With");
        row.place(200);
        ImGui::SetNextItemWidth(200);
        ui::text_field("##replace_text", app.replace_text);
        row.place(button_width("Replace all"));
        if (ImGui::Button("Replace all")) app.replace_all_matches();
    }
    ImGui::PopID();
}

// Called by ui() to reserve height and by status_panel to draw; both must get the same answer, or
// the rows and the space kept for them differ. An exact fit counts: 200 + 8 + 92 fits a width of
// 300.
bool notice_beside_status(const std::string& status, const std::string& notice, float width) {
    return ImGui::CalcTextSize(status.c_str()).x + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(notice.c_str()).x <=
           width;
}

void status_panel(NotesApp& app) {
    // Texts too long for a narrow window end in "…" (pointing at one shows it whole): the "×" and
    // the notice must stay on screen.
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (app.status) {
        const float close_width = button_width("×");
        ImGui::AlignTextToFramePadding();
        // The message gives up the room that the "×" and the gap before it need.
        ui::text_elided(ui::colors::error, *app.status, right - ImGui::GetCursorPosX() - close_width - spacing);
        ImGui::SameLine();
        if (ImGui::SmallButton("×##status")) app.status.reset();
    }
    const std::string text = app.status_text();
    const Doc& doc = app.active_doc();
    const float start = ImGui::GetCursorPosX();
    const bool beside = doc.notice && notice_beside_status(text, *doc.notice, right - start);
    const float notice_width = doc.notice ? ImGui::CalcTextSize(doc.notice->c_str()).x : 0.0f;
    ImGui::AlignTextToFramePadding();
    // The status text is shortened only by a notice on the same row; a notice below leaves it the
    // full width.
    weak_text_elided(text, right - start - (beside ? notice_width + spacing : 0.0f));
    if (doc.notice) {
        // Beside the status text while both fit, else on a line of its own below it.
        if (beside) {
            ImGui::SameLine();
        } else {
            ImGui::AlignTextToFramePadding();
        }
        // Right-aligned, but not further left than the status text. With the edge at 600, a notice
        // 150 wide starts at 450; one wider than the row starts at `start` and is cut.
        ImGui::SetCursorPosX(std::max(start, right - notice_width));
        ui::text_elided(ui::colors::warning, *doc.notice, right - ImGui::GetCursorPosX());
    }
}

namespace {

// Returns a view into `doc.text`, good only while that text is unchanged. Needs `doc.line_starts`.
// A row whose start or end falls inside a UTF-8 character comes back empty, so no broken sequence
// is drawn.
std::string_view large_row(const Doc& doc, std::size_t i) {
    const std::string_view text = doc.text;
    const auto [begin, end] = doc.line_starts->line(text, i);
    if (!utf8::is_boundary(text, begin) || !utf8::is_boundary(text, end)) return {};
    return text.substr(begin, end - begin);
}

void large_file_view(gui::Context& ctx, NotesApp& app, Doc& doc) {
    const auto scroll_to = std::exchange(app.pending_scroll_line, std::nullopt);
    ImFont* font = ctx.font(gui::FontFamily::Monospace, app.font_size);
    ImGui::BeginChild("large_file", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    // Pushed before the heights are measured, since they depend on the current font.
    ImGui::PushFont(font);
    const float row_height = ImGui::GetTextLineHeight() + 2.0f;
    // The distance from one row to the next. It must equal the height of the Dummy below plus the
    // item spacing, or the clipper places rows wrongly.
    const float pitch = row_height + ImGui::GetStyle().ItemSpacing.y;
    // Leaves three rows of context above the target: 100 scrolls to 97 * pitch, and 2 is held at
    // the top.
    if (scroll_to) ImGui::SetScrollY(std::max(0.0f, (static_cast<float>(*scroll_to) - 3.0f) * pitch));
    ImGuiListClipper clipper;
    // The clipper steps through the rows in view and skips the rest, so a frame's cost does not
    // grow with the number of lines.
    clipper.Begin(static_cast<int>(doc.line_starts->size()), pitch);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string_view row = large_row(doc, static_cast<std::size_t>(i));
            // Only the shown part is walked: a row may hold the whole file.
            const std::size_t cut = utf8::char_to_byte(row, longest_row_chars);
            std::string shown(row.substr(0, cut));
            if (cut < row.size()) shown += "…";
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                                                shown.data() + shown.size());
            // AddText() draws without taking up space. The Dummy moves the cursor to the next row
            // and tells the child how wide it is, which sets the range of the horizontal scroll
            // bar.
            ImGui::Dummy(ImVec2(ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x, row_height));
            gui::record_text_item(shown.c_str());
        }
    }
    ImGui::PopFont();
    ImGui::EndChild();
}

} // namespace

void editor_panel(gui::Context& ctx, NotesApp& app) {
    // Taken before the branch for large documents, so a selection or focus request that meets one
    // is used up there and does not jump to another tab later.
    const auto selection = std::exchange(app.pending_selection, std::nullopt);
    Doc& doc = app.active_doc();
    const Tab& tab = app.tabs[app.active];
    const bool focus = std::exchange(app.focus_editor, false);
    if (doc.is_large()) {
        large_file_view(ctx, app, doc);
        return;
    }
    // Built from the tab's id, so each tab keeps its own cursor and selection.
    const ImGuiID id = gui::text_edit_id("editor", tab.id);
    if (focus) gui::text_edit_focus(id);
    if (app.pending_insert) {
        const std::string text = std::move(*app.pending_insert);
        app.pending_insert.reset();
        gui::text_edit_insert_at_cursor(id, doc.text, text);
        doc.dirty = true;
        // The text changed outside gui::text_edit(), which is told so through
        // options.text_version.
        ++doc.text_version;
    }
    // Comes after the insertion, so the offsets count in the text that already holds it.
    if (selection) {
        gui::text_edit_set_selection(id, selection->first, selection->second);
        gui::text_edit_focus(id);
    }
    // Wrapped lines never pass the right edge, so the horizontal bar is left out.
    ImGui::BeginChild("editor_scroll", ImVec2(0, 0), false, app.word_wrap ? 0 : ImGuiWindowFlags_HorizontalScrollbar);
    gui::TextEditOptions options;
    options.font = ctx.font(gui::FontFamily::Monospace, app.font_size);
    options.font_size = app.font_size;
    options.word_wrap = app.word_wrap;
    options.label = "##editor";
    options.text_version = doc.text_version;
    // Behind an open dialog the text stays as the dialog is about.
    options.read_only = app.close_prompt || app.print_dialog || app.goto_input;
    // At least the visible height, so a click anywhere below the text reaches the editor.
    options.min_rows = std::max(1, static_cast<int>(ImGui::GetContentRegionAvail().y / app.font_size) - 1);
    // The document's line ends are line feeds; the clipboard of many programs holds CR LF, which
    // saving with CR LF ends would write as CR CR LF.
    gui::TextEditInput input;
    input.events = gui::frame_input_events(ctx);
    input.clipboard_text = [&ctx] {
        std::string pasted = ctx.clipboard_text();
        // A pasted "a\r\nb" reaches the document as "a\nb".
        normalise_line_ends(pasted);
        return pasted;
    };
    input.set_clipboard_text = [&ctx](std::string_view s) { ctx.set_clipboard_text(s); };
    input.now = ctx.time_seconds();
    const auto response = gui::text_edit(input, id, doc.text, options);
    if (response.changed) doc.dirty = true;
    // The position is the shown tab's: an editor whose cursor was never placed is at the start.
    const auto lc = response.cursor_offset
                        ? cursor_line_col(doc.text, std::min(*response.cursor_offset, doc.text.size()))
                        : LineCol{};
    // Written for ordinary documents only; the large view returns earlier and leaves the last
    // values.
    app.cursor_line = lc.line;
    app.cursor_col = lc.column;
    ImGui::EndChild();
}

// Collects the answer while drawing and acts on it after EndPopup(), so the prompt's state does
// not change under the widgets that show it.
void close_prompt_dialog(gui::Context& ctx, NotesApp& app) {
    if (!app.close_prompt) return;
    std::optional<PromptAnswer> answer;
    if (begin_modal("close_prompt", 380.0f)) {
        ImGui::PushItemWidth(380);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380.0f);
        ui::strong_text(app.prompt_question());
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 10));
        if (accent_button("Save")) answer = PromptAnswer::Save;
        ImGui::SameLine();
        if (ImGui::Button("Don't save")) answer = PromptAnswer::DontSave;
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) answer = PromptAnswer::Cancel;
        ImGui::PopItemWidth();
        // Should answer_prompt() leave a prompt pending, begin_modal opens the popup again in the
        // next frame.
        if (answer) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // A true result means that the window may close now.
    if (answer && app.answer_prompt(*answer)) ctx.close();
}

void goto_dialog(NotesApp& app) {
    if (!app.goto_input) {
        app.goto_drawn.reset();
        return;
    }
    // The field keeps its own copy while it is being edited; a text set from outside (Ctrl+G
    // again) must replace that copy.
    const bool replaced = app.goto_drawn && *app.goto_drawn != *app.goto_input;
    // The text leaves the app while the dialog is drawn and goes back at the end if the dialog
    // stays, also when the popup was not drawn in this frame.
    std::string typed = std::move(*app.goto_input);
    app.goto_input.reset();
    const std::size_t count = app.goto_line_count();
    bool submit = false;
    bool keep_open = true;
    if (begin_modal("goto")) {
        ui::strong_text("Go to line");
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::SetNextItemWidth(180);
        // Ending the edit throws away the field's private copy, so the new text shows. If "12" was
        // drawn last and the app now holds "7", the two differ and this runs.
        if (replaced && ImGui::GetActiveID() == ImGui::GetID("##goto_line")) ImGui::ClearActiveID();
        // Puts the keyboard in the field when nothing else is in use, which includes the moment
        // after ClearActiveID().
        if (!ImGui::IsAnyItemActive() || ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ui::text_field("##goto_line", typed, 0, fmt::format("1 to {}", count).c_str());
        if (ImGui::IsItemDeactivated() && enter_pressed()) submit = true;
        ImGui::Dummy(ImVec2(0, 6));
        if (accent_button("Go")) submit = true;
        ImGui::SameLine();
        const bool cancel = ImGui::Button("Cancel");
        if (cancel || escape_pressed()) keep_open = false;
        ImGui::EndPopup();
    }
    // A refused line keeps the dialog open with the typed text, ready to be corrected.
    if (submit && app.submit_goto(typed)) keep_open = false;
    if (keep_open) {
        // Copied before `typed` is moved away; the next frame compares the two to spot a change
        // from outside.
        app.goto_drawn = typed;
        app.goto_input = std::move(typed);
    } else {
        app.focus_editor = true;
        // CloseCurrentPopup() works only between the popup's begin and end, so here the popup
        // stack is closed from outside.
        if (ImGui::IsPopupOpen("goto")) ImGui::ClosePopupToLevel(0, true);
    }
}

void print_dialog_step(gui::Context& ctx, NotesApp& app) {
    if (!app.print_dialog) return;
    PrintDialog& dialog = *app.print_dialog;
    poll_print_dialog(dialog);
    Doc& doc = app.active_doc();
    // Worked out once per dialog and kept. A large document counts 60 lines a page, rounded up:
    // 120 lines give 2 pages, 121 give 3, and there is at least one.
    if (!dialog.page_estimate) {
        dialog.page_estimate = doc.is_large() ? std::max<std::size_t>(1, (doc.line_starts->size() + 59) / 60)
                                              : estimate_pages(doc.text);
    }
    const std::string title = doc_title(doc);
    bool print = false;
    bool close = false;
    if (begin_modal("print", 380.0f)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380.0f);
        ui::strong_text(fmt::format("Print {}", title));
        ImGui::Dummy(ImVec2(0, 6));
        // Unset printers mean the search is still running, an empty list means that none were
        // found.
        if (!dialog.printers) {
            ui::spinner(ctx);
            ImGui::SameLine();
            ui::text("Finding printers…");
        } else if (!dialog.printers->empty()) {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 8));
            if (ImGui::BeginTable("print-grid", 2)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted("Printer");
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(250);
                if (ImGui::BeginCombo("##printer", dialog.printer.c_str())) {
                    for (const auto& p : *dialog.printers) {
                        const std::string label = p.is_default ? fmt::format("{} (default)", p.name) : p.name;
                        // Compares the bare name, not the label, which may carry "(default)".
                        if (ImGui::Selectable(label.c_str(), p.name == dialog.printer) && p.name != dialog.printer) {
                            dialog.printer = p.name;
                        }
                    }
                    ImGui::EndCombo();
                }
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted("Copies");
                ImGui::TableNextColumn();
                int copies = static_cast<int>(dialog.copies);
                if (ImGui::DragInt("##copies", &copies, 0.25f, 1, static_cast<int>(most_copies), "%d",
                                   ImGuiSliderFlags_AlwaysClamp)) {
                    // Clamped as a signed number before the cast, since a negative one would turn
                    // into a huge count.
                    dialog.copies = static_cast<std::uint32_t>(std::clamp(copies, 1, static_cast<int>(most_copies)));
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
            const std::size_t pages = *dialog.page_estimate;
            ui::text_colored(ui::colors::muted, fmt::format("About {} page{}.", pages, pages == 1 ? "" : "s"));
        } else {
            ui::text("No printers are set up on this computer. Add one in the system settings, then try again.");
        }
        if (dialog.job_result) {
            // The outer optional tells whether a job has ended; the inner value holds the message
            // of a success or else the error.
            if (*dialog.job_result) {
                ui::text_colored(ui::colors::success, **dialog.job_result);
            } else {
                ui::text_colored(ui::colors::error, dialog.job_result->error());
            }
        }
        ImGui::Dummy(ImVec2(0, 6));
        // While a job is being sent there is no button and Escape is not read, so the dialog stays
        // until the result is in.
        if (dialog.job_rx) {
            ui::spinner(ctx);
            ImGui::SameLine();
            ui::text("Sending to the printer…");
        } else {
            // After a success only "Done" is left; after an error "Print" is offered again.
            const bool succeeded = dialog.job_result && dialog.job_result->has_value();
            if (dialog.printers && !dialog.printers->empty() && !dialog.printer.empty() && !succeeded) {
                if (accent_button("Print")) print = true;
                ImGui::SameLine();
            }
            if (ImGui::Button(succeeded ? "Done" : "Cancel") || escape_pressed()) close = true;
        }
        ImGui::PopTextWrapPos();
        ImGui::EndPopup();
    }
    if (print) start_print_job(dialog, doc.text, title, app.repaint);
    // Checked after the job may have started, so a new job is polled as well.
    if (dialog.printers_rx || dialog.job_rx) ctx.request_repaint_after(std::chrono::milliseconds(200));
    if (close) {
        // Comes last because it ends the life of the object that `dialog` refers to.
        app.print_dialog.reset();
        if (ImGui::IsPopupOpen("print")) ImGui::ClosePopupToLevel(0, true);
    }
}

} // namespace vantrel::notes
