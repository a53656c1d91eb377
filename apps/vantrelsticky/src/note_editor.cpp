/*
 * Wraps the shared text editor in a scrolling ImGui child window for one note. Both functions
 * derive the editor's id from the note's id, so the focus request, the edit and the later clean-up
 * all reach the same state.
 */
#include "note_editor.hpp"

#include "vantrel/text_edit.hpp"
#include "vantrel/ui_kit.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace vantrel::sticky {
namespace {

ImGuiID editor_id(std::uint64_t note_id) { return gui::text_edit_id("note", note_id); }

} // namespace

bool note_text_editor(gui::Context& ctx, std::uint64_t note_id, std::string& text, int min_rows, bool focus) {
    const ImGuiID id = editor_id(note_id);
    if (focus) gui::text_edit_focus(id);
    // BeginChild reads these styles, so they are pushed before it and popped right after, which
    // keeps them from reaching the widgets inside.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::to_u32(ui::colors::transparent));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 10.0f);
    ImGui::BeginChild("##scroll", ImVec2(0, 0), false);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // The editor fills the visible area, so a click anywhere below the text still lands in it.
    const float line = ImGui::GetTextLineHeight();
    // Rounded down so that the rows never exceed the visible height: 205 pixels at 20 a line give
    // 10 rows.
    const int visible_rows = static_cast<int>(std::floor(ImGui::GetContentRegionAvail().y / line));
    gui::TextEditOptions options;
    options.min_rows = std::max(min_rows, visible_rows);
    options.text_color = ui::to_u32(ui::colors::text);
    options.hint = "Write a note…";
    options.hint_color = ui::translucent(ui::colors::text, 128);
    options.frame = false;
    options.label = "##text";
    const bool changed = gui::text_edit(ctx, id, text, options).changed;
    // ImGui wants EndChild after every BeginChild, whatever that returned.
    ImGui::EndChild();
    return changed;
}

void forget_note_editor(std::uint64_t note_id) { gui::text_edit_forget(editor_id(note_id)); }

} // namespace vantrel::sticky
