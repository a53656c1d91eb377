#include "note_editor.hpp"

#include <imgui.h>

#include <algorithm>

namespace vantrel::sticky {
namespace {

int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

constexpr ImU32 ink = IM_COL32(0x1F, 0x29, 0x37, 255);
constexpr ImU32 hint_ink = IM_COL32(0x1F, 0x29, 0x37, 128);

} // namespace

bool text_field(const char* id, const char* hint, std::string& text, float width) {
    ImGui::SetNextItemWidth(width);
    return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                    grow_string, &text);
}

bool note_text_editor(const char* id, const char* hint, std::string& text, int min_rows, bool focus) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float min_height = ImGui::GetTextLineHeight() * static_cast<float>(min_rows) + style.FramePadding.y * 2;
    const ImVec2 size(-FLT_MIN, std::max(min_height, ImGui::GetContentRegionAvail().y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (focus) ImGui::SetKeyboardFocusHere();
    // The note's own colour shows through the editor.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    const bool changed = ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, size,
                                                   ImGuiInputTextFlags_CallbackResize, grow_string, &text);
    ImGui::PopStyleColor(2);
    if (text.empty() && !ImGui::IsItemActive()) {
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y), hint_ink,
                                            hint);
    }
    return changed;
}

} // namespace vantrel::sticky
