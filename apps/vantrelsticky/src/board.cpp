#include "board.hpp"

#include "note_editor.hpp"
#include "search.hpp"

#include "vantrel/test_hooks.hpp"
#include "vantrel/theme.hpp"
#include "vantrel/ui_kit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vantrel::sticky {
namespace {

const ImU32 ink = ui::to_u32(ui::colors::text);
const ImU32 half_ink = ui::translucent(ui::colors::text, 128);
const ImU32 message_red = ui::to_u32(ui::colors::error);

Color32 panel_fill() { return light_theme_values(ui::accent()).panel_fill; }

// Places the next item of the row against the right edge, but never over the items before it:
// in a narrow window it follows them instead (and the window clips it).
void same_line_right_aligned(float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float after_last = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + style.ItemSpacing.x;
    ImGui::SameLine(std::max(after_last, ImGui::GetWindowContentRegionMax().x - width));
}

void note_count_label(std::size_t count) {
    const std::string text = fmt::format("{} notes", count);
    const float width = ImGui::CalcTextSize(text.c_str()).x;
    same_line_right_aligned(width);
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", text.c_str());
    gui::record_text_item(text.c_str());
}

void toolbar_row(StickyApp& app, BoardDrawState& ui, gui::Context& ctx) {
    if (accent_button("+ New note")) {
        app.new_note();
        ui.focus_note = app.notes.back().id;
    }
    ImGui::SameLine(0, 8);
    // A narrow window takes the width from the search field, so that the items after it stay on
    // screen ("Keep on top" cannot be reached otherwise).
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string count = fmt::format("{} notes", app.notes.size());
    float after = style.ItemSpacing.x + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                  ImGui::CalcTextSize("Keep on top").x + style.ItemSpacing.x + ImGui::CalcTextSize(count.c_str()).x;
    if (app.saving_off) after += 16 + ImGui::CalcTextSize("Not saving").x;
    const float room = ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX() - after;
    ui::text_field("##search", app.search, std::clamp(room, 60.0f, 200.0f), "Search notes");
    ImGui::SameLine();
    if (ui::checkbox("Keep on top", &app.keep_on_top)) {
        ctx.set_window_level(app.keep_on_top ? gui::WindowLevel::AlwaysOnTop : gui::WindowLevel::Normal);
    }
    if (app.saving_off) {
        // The message row may be closed; the reason stays one hover away.
        ImGui::SameLine(0, 16);
        ImGui::AlignTextToFramePadding();
        ui::text_colored(ui::colors::error, "Not saving");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.saving_off->c_str());
    }
    note_count_label(app.notes.size());
}

// Room the message row leaves for the text: the close button and a gap follow it.
float message_wrap_width(float row_width) {
    return std::max(100.0f, row_width - ImGui::CalcTextSize("×").x - ImGui::GetStyle().FramePadding.x * 2 - 16);
}

// A long message (a long path) wraps instead of running off the window.
void message_row(StickyApp& app, float wrap_width) {
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, message_red);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ImGui::TextUnformatted(app.message->c_str());
    ImGui::PopTextWrapPos();
    gui::record_text_item(app.message->c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (ImGui::SmallButton("×")) app.message.reset();
}

void empty_board_label(ImVec2 min, ImVec2 max) {
    const char* text = "No notes yet. Click “+ New note” or press Ctrl/⌘+N.";
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::SetCursorScreenPos(ImVec2(std::floor((min.x + max.x - size.x) / 2), std::floor((min.y + max.y - size.y) / 2)));
    ImGui::TextDisabled("%s", text);
    gui::record_text_item(text);
}

// What a note's window content reports back.
struct NoteFrame {
    std::optional<NoteColor> picked;
    bool delete_clicked = false;
    bool armed = false;
    bool changed = false;
};

void color_swatch(const Note& note, NoteColor color, NoteFrame& frame) {
    const std::string id = fmt::format("##{}", note_color_name(color));
    if (ImGui::InvisibleButton(id.c_str(), ImVec2(14, 14))) frame.picked = color;
    gui::label_last_item(id.c_str());
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 center(min.x + 7, min.y + 7);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddCircleFilled(center, 6, note_fill_color(color), 24);
    draw->AddCircle(center, 6, half_ink, 24, note.color == color ? 2.0f : 1.0f);
}

// Height of the header row: the waste-basket glyph is drawn larger than the text so it reads.
constexpr float header_row_height = 20.0f;

struct DeleteButton {
    const char* label;
    ImFont* font;
    float width;
};

DeleteButton delete_button_of(const NoteFrame& frame, ImFont* icon_font) {
    const char* label = frame.armed ? "Delete?##delete" : "🗑##delete";
    ImFont* font = frame.armed || !icon_font ? ImGui::GetFont() : icon_font;
    ImGui::PushFont(font);
    const float width = ImGui::CalcTextSize(label, nullptr, true).x + 8;
    ImGui::PopFont();
    return {label, font, width};
}

void note_delete_button(const DeleteButton& button, NoteFrame& frame, float x, float top) {
    ImGui::PushFont(button.font);
    ImGui::SameLine(x);
    ImGui::SetCursorPosY(top + std::max(0.0f, (header_row_height - ImGui::GetFontSize()) / 2));
    ImGui::PushStyleColor(ImGuiCol_Button, ui::to_u32(ui::colors::transparent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::translucent(ui::colors::text, 24));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::translucent(ui::colors::text, 48));
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    if (ImGui::Button(button.label)) frame.delete_clicked = true;
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Delete note");
}

void note_header_row(const Note& note, NoteFrame& frame, ImFont* icon_font) {
    constexpr float swatch_size = 14;
    constexpr float swatch_gap = 4;
    const float top = ImGui::GetCursorPosY();
    const DeleteButton button = delete_button_of(frame, icon_font);
    const float delete_x = ImGui::GetWindowContentRegionMax().x - button.width;
    // In a narrow note "Delete?" has no room beside all six swatches. The swatches it would
    // cover are left out while it is shown, so that a click on it never picks a colour instead.
    const float first_x = ImGui::GetCursorPosX();
    for (std::size_t i = 0; i < all_note_colors.size(); ++i) {
        const float x = first_x + float(i) * (swatch_size + swatch_gap);
        if (i > 0 && x + swatch_size > delete_x) break;
        if (i > 0) ImGui::SameLine(x);
        ImGui::SetCursorPosY(top + (header_row_height - swatch_size) / 2);
        color_swatch(note, all_note_colors[i], frame);
    }
    note_delete_button(button, frame, std::max(delete_x, ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + swatch_gap),
                       top);
    ImGui::SetCursorPosY(top + header_row_height + ImGui::GetStyle().ItemSpacing.y);
}

void note_window_body(StickyApp& app, BoardDrawState& ui, gui::Context& ctx, Note& note, NoteFrame& frame, bool focus) {
    note_header_row(note, frame, ui.icon_font);
    if (note_text_editor(ctx, note.id, note.text, 6, focus)) {
        note.updated = app.clock->unix_seconds();
        frame.changed = true;
    }
}

// A soft shadow under a note, on the board below every window.
void note_shadow(ImVec2 min, ImVec2 max, float rounding) {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    for (int i = 1; i <= 6; ++i) {
        const float grow = float(i) * 1.5f;
        draw->AddRectFilled(ImVec2(min.x - grow, min.y - grow + 6), ImVec2(max.x + grow, max.y + grow + 6),
                            ui::translucent(ui::colors::black, 5), rounding + grow);
    }
}

// Positions and sizes closer than half a point are the same: the toolkit keeps windows on
// whole points.
bool near(ImVec2 a, ImVec2 b) { return std::fabs(a.x - b.x) <= 0.5f && std::fabs(a.y - b.y) <= 0.5f; }

// Whether the user is dragging the note or one of its edges or corners in this frame.
bool moved_by_user(ImGuiWindow* window) {
    const ImGuiContext& g = *GImGui;
    if (!window) return false;
    if (g.MovingWindow && g.MovingWindow->RootWindow == window) return true;
    if (g.ActiveId == 0) return false;
    for (int n = 0; n < 4; ++n) {
        if (g.ActiveId == ImGui::GetWindowResizeCornerID(window, n) ||
            g.ActiveId == ImGui::GetWindowResizeBorderID(window, static_cast<ImGuiDir>(n))) {
            return true;
        }
    }
    return false;
}

// Where the toolkit shows a note at `pos`: it keeps a corner of every window inside the board,
// so a note beyond the edge of a window made smaller is pushed in, within reach.
ImVec2 shown_position(ImVec2 pos, ImVec2 size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (viewport->WorkSize.x <= 0 || viewport->WorkSize.y <= 0) return pos; // minimised: not clamped
    const ImVec2 padding = ImMax(style.DisplayWindowPadding, style.DisplaySafeAreaPadding);
    const ImVec2 min(viewport->WorkPos.x + padding.x - size.x, viewport->WorkPos.y + padding.y - size.y);
    const ImVec2 max(viewport->WorkPos.x + viewport->WorkSize.x - padding.x,
                     viewport->WorkPos.y + viewport->WorkSize.y - padding.y);
    return ImClamp(pos, min, max);
}

// Shows one note's window and reads back where the user put it.
void note_window(StickyApp& app, BoardDrawState& ui, gui::Context& ctx, Note& note, NoteFrame& frame) {
    const std::string window_id = fmt::format("##note{}", note.id);
    const bool first = ui.placed.insert(note.id).second;
    const ImGuiCond place = first ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
    ImGui::SetNextWindowPos(ImVec2(note.pos[0], note.pos[1]), place);
    // A note pushed in from an edge goes back towards its own place as the board grows.
    ImGuiWindow* shown = ImGui::FindWindowByName(window_id.c_str());
    if (first || moved_by_user(shown)) ui.pushed_in.erase(note.id);
    if (shown && ui.pushed_in.contains(note.id)) {
        const ImVec2 want = shown_position(ImVec2(note.pos[0], note.pos[1]), shown->Size);
        if (!near(want, shown->Pos)) ImGui::SetNextWindowPos(want, ImGuiCond_Always);
        if (near(want, ImVec2(note.pos[0], note.pos[1]))) ui.pushed_in.erase(note.id);
    }
    ImGui::SetNextWindowSize(ImVec2(note.size[0], note.size[1]), place);
    ImGui::SetNextWindowSizeConstraints(ImVec2(140, 100), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, note_fill_color(note.color));
    ImGui::PushStyleColor(ImGuiCol_Border, note_outline_color(note.color));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    const bool focus = ui.focus_note == note.id;
    if (focus) {
        ImGui::SetNextWindowFocus();
        ui.focus_note.reset();
    }
    // A note that shows again (the search no longer hides it) must not take the focus, or the
    // search field being typed in loses the keyboard; a new note is focused on purpose above.
    ImGui::Begin(window_id.c_str(), nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    note_window_body(app, ui, ctx, note, frame, focus);
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    note_shadow(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetStyle().WindowRounding);
    ImGui::End();

    // The toolkit's push is not the user's move: it is neither saved nor kept.
    const ImVec2 place_of_note(note.pos[0], note.pos[1]);
    if (!near(pos, place_of_note) && !moved_by_user(ImGui::FindWindowByName(window_id.c_str())) &&
        near(pos, shown_position(place_of_note, size))) {
        ui.pushed_in.insert(note.id);
        return;
    }
    if (!near(pos, place_of_note) || !near(size, ImVec2(note.size[0], note.size[1]))) {
        note.pos = {pos.x, pos.y};
        note.size = {size.x, size.y};
        frame.changed = true;
    }
}

void note_windows(StickyApp& app, BoardDrawState& ui, gui::Context& ctx) {
    const NoteFilter filter(app.search);
    std::vector<std::uint64_t> ids;
    ids.reserve(app.notes.size());
    for (const Note& note : app.notes) ids.push_back(note.id);
    for (std::uint64_t id : ids) {
        auto it = std::find_if(app.notes.begin(), app.notes.end(), [&](const Note& n) { return n.id == id; });
        if (it == app.notes.end()) continue; // removed earlier in this pass
        Note& note = *it;
        if (!filter.matches(note.text)) {
            if (ui.focus_note == id) ui.focus_note.reset(); // hidden: it does not take the keyboard later
            continue;
        }
        NoteFrame frame;
        frame.armed = app.is_armed(note.id);
        note_window(app, ui, ctx, note, frame);
        if (frame.picked) {
            note.color = *frame.picked;
            frame.changed = true;
        }
        if (frame.delete_clicked && app.press_delete(id)) {
            ui.placed.erase(id);
            forget_note_editor(id);
            frame.changed = true;
        }
        if (frame.changed) app.mark_unsaved();
    }
}

} // namespace

ImU32 note_fill_color(NoteColor color) {
    const std::uint32_t rgb = note_color_fill(color);
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
}

ImU32 note_outline_color(NoteColor color) {
    return (note_fill_color(color) & ~IM_COL32_A_MASK) | (ImU32(179) << IM_COL32_A_SHIFT);
}

void draw_board(StickyApp& app, BoardDrawState& ui, gui::Context& ctx) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const ImVec2 extent = viewport->WorkSize;
    const float row = ImGui::GetFrameHeight();
    ui.icon_font = ctx.font(gui::FontFamily::Proportional, 18.0f);

    const float toolbar_height = row + 16;
    const ImGuiWindowFlags still = ImGuiWindowFlags_NoFocusOnAppearing;
    if (ui::begin_panel("toolbar", origin, ImVec2(extent.x, toolbar_height),
                        {.padding = ImVec2(12, 8), .fill = panel_fill(), .extra_flags = still})) {
        toolbar_row(app, ui, ctx);
    }
    ui::end_panel();

    float board_bottom = origin.y + extent.y;
    if (app.message) {
        const ImVec2 padding = ImGui::GetStyle().WindowPadding;
        const float wrap = message_wrap_width(extent.x - padding.x * 2);
        const float text_height = ImGui::CalcTextSize(app.message->c_str(), nullptr, false, wrap).y;
        const float height = std::max(row, text_height + ImGui::GetStyle().FramePadding.y * 2) + padding.y * 2;
        board_bottom -= height;
        if (ui::begin_panel("message", ImVec2(origin.x, board_bottom), ImVec2(extent.x, height),
                            {.padding = padding, .fill = panel_fill(), .extra_flags = still})) {
            message_row(app, wrap);
        }
        ui::end_panel();
    }

    const ImVec2 board_min(origin.x, origin.y + toolbar_height);
    const ImVec2 board_max(origin.x + extent.x, board_bottom);
    if (ui::begin_panel("board", board_min, ImVec2(board_max.x - board_min.x, board_max.y - board_min.y),
                        {.padding = ImGui::GetStyle().WindowPadding, .fill = std::nullopt, .extra_flags = still})) {
        if (app.notes.empty()) empty_board_label(board_min, board_max);
    }
    ui::end_panel();

    note_windows(app, ui, ctx);
}

} // namespace vantrel::sticky
