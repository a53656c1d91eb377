/*
 * Widgets and placement helpers over the toolkit for forms, menus and dialogs. Those for user text
 * keep the text apart from the widget's id and draw it by its length, so a "##" in it is shown and
 * no terminator is needed. Labels are also passed to the test hooks. The dialog helpers work
 * across frames: a window's size follows its last content, so they compare the two, ask for
 * another frame while they differ, and fix the top only once they agree.
 */
#include "app/form_widgets.hpp"

#include "vantrel/test_hooks.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace vantrel::mail {

void plain_label(const char* text) {
    // Lowers the text to the baseline of the framed field beside it.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    gui::record_text_item(text);
}

// Needs an open table of at least two columns; leaves the cursor in the second for the field.
void grid_label(const char* text) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    plain_label(text);
    ImGui::TableSetColumnIndex(1);
}

void wrapped_label(std::string_view text, ImU32 color, ImFont* font) {
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // A negative position means no wrapping is set. A wrap position set by the caller is kept;
    // otherwise 0 wraps at the window's right edge.
    const bool own_wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
    if (own_wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (own_wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    gui::record_text_item(std::string(text).c_str());
}

bool text_button(std::string_view text, const char* id, ImFont* font) {
    if (font) ImGui::PushFont(font);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
    const ImVec2 size(text_size.x + style.FramePadding.x * 2, text_size.y + style.FramePadding.y * 2);
    // Read before the button, which moves the cursor on.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Takes the click and the space; the look is painted over it from its hover and active state,
    // so no other item may come between.
    const bool clicked = ImGui::InvisibleButton(id, size);
    const ImGuiCol fill = ImGui::IsItemActive()    ? ImGuiCol_ButtonActive
                          : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered
                                                   : ImGuiCol_Button;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(fill), style.FrameRounding);
    if (style.FrameBorderSize > 0)
        draw->AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(ImGuiCol_Border),
                      style.FrameRounding, 0, style.FrameBorderSize);
    draw->AddText(ImVec2(pos.x + style.FramePadding.x, pos.y + style.FramePadding.y), ImGui::GetColorU32(ImGuiCol_Text),
                  text.data(), text.data() + text.size());
    if (font) ImGui::PopFont();
    gui::label_last_item(std::string(text).c_str());
    return clicked;
}

// Has to match the size text_button computes, with the same font and the same pushed padding, or
// wrapping decisions go wrong.
float text_button_width(std::string_view text, ImFont* font) {
    if (font) ImGui::PushFont(font);
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x;
    if (font) ImGui::PopFont();
    return width + ImGui::GetStyle().FramePadding.x * 2;
}

bool text_selectable(std::string_view text, bool selected, ImVec2 size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
    // Where the toolkit puts a selectable's own label.
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    // The id is fixed, so callers showing several in one window push an id of their own around
    // each.
    const bool clicked = ImGui::Selectable("##text", selected, 0, ImVec2(size.x, size.y != 0 ? size.y : text_size.y));
    if (ImGui::IsItemVisible()) {
        const ImRect row(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::RenderTextClippedEx(window->DrawList, pos, row.Max, text.data(), text.data() + text.size(), &text_size,
                                   ImVec2(0, 0), &row);
    }
    gui::label_last_item(std::string(text).c_str());
    return clicked;
}

void push_exact_id(std::string_view key) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Hashes every byte of the key. The toolkit's string ids restart at "###", so "a###x" and
    // "b###x" would collide. The caller pops it with PopID.
    ImGui::PushOverrideID(ImHashData(key.data(), key.size(), window->IDStack.back()));
}

void combo_exact(const char* id, std::string_view preview, const std::function<void()>& menu) {
    // The menu callback runs only while the drop-down is open.
    if (ImGui::BeginCombo(id, nullptr, ImGuiComboFlags_CustomPreview)) {
        menu();
        ImGui::EndCombo();
    } else {
        gui::label_last_item(id);
    }
    // The box's text is drawn once the box (and its menu) are done.
    if (ImGui::BeginComboPreview()) {
        ImGui::TextUnformatted(preview.data(), preview.data() + preview.size());
        ImGui::EndComboPreview();
    }
}

bool begin_combo(const char* id, const char* preview, ImGuiComboFlags flags) {
    const bool open = ImGui::BeginCombo(id, preview, flags);
    // An open menu is the last item by now; only the closed drop-down can be named.
    if (!open) gui::label_last_item(id);
    return open;
}

namespace {

// A window that fits its content has the size its last frame's content asks for (the screen's
// size at most: content beyond that scrolls).
bool fits_content(const ImGuiWindow* window) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 screen = ImGui::GetMainViewport()->Size;
    const float max_w = screen.x - style.DisplaySafeAreaPadding.x * 2;
    const float max_h = screen.y - style.DisplaySafeAreaPadding.y * 2;
    const ImVec2 padding = window->WindowPadding;
    const float wanted_w = std::min(window->DC.CursorMaxPos.x - window->Pos.x + padding.x, max_w);
    const float wanted_h = std::min(window->DC.CursorMaxPos.y - window->Pos.y + padding.y, max_h);
    // Half a pixel of slack absorbs rounding. Content ending 300 from the window's left with
    // padding 8 wants 308, so a width of 308 fits.
    return std::abs(wanted_w - window->Size.x) <= 0.5f && std::abs(wanted_h - window->Size.y) <= 0.5f;
}

} // namespace

// Call it inside the window after its content, when the content's extent is known.
void redraw_until_fitted(gui::Context& ctx) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float screen = ImGui::GetMainViewport()->Size.y;
    // Grown past the screen's bottom: the next frame moves it up.
    const bool off_screen = window->Pos.y + window->Size.y > screen - style.DisplaySafeAreaPadding.y + 0.5f &&
                            window->Pos.y > style.DisplaySafeAreaPadding.y + 0.5f;
    if (!fits_content(window) || off_screen) ctx.request_repaint();
}

// Call it before the dialog begins, in the window that opens it. A top of -1 means not settled
// yet, which also applies when the dialog wasn't shown in the last frame, so reopening centres it
// afresh.
void place_modal(const char* name) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The top is kept beside the dialogs' own state, in the window they are opened from.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Altered so that it doesn't share the storage entry of the plain id.
    const ImGuiID key = ImGui::GetID(name) ^ 0x7f4a7c15u;
    const ImGuiWindow* last = ImGui::FindWindowByName(name);
    const bool shown = last && last->WasActive;
    float top = shown ? storage->GetFloat(key, -1.0f) : -1.0f;
    // Until it has taken its first fitting size the dialog is centred; from then on its top stays.
    if (top < 0 && shown && fits_content(last)) top = last->Pos.y;
    if (top < 0) {
        storage->SetFloat(key, -1.0f);
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        return;
    }
    // `last` can't be null here: a top of 0 or more comes only from a dialog that was shown.
    top = modal_top(top, last->Size.y, viewport->Size.y, ImGui::GetStyle().DisplaySafeAreaPadding.y);
    storage->SetFloat(key, top);
    // Anchored at the middle of its top edge, so a growing dialog extends downwards.
    ImGui::SetNextWindowPos(ImVec2(viewport->GetCenter().x, top), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
}

float modal_top(float top, float height, float screen, float margin) {
    // The margin is applied last, so a dialog too tall for the screen keeps its top in view. With
    // top 300, screen 720 and margin 3, height 500 gives 217 and height 800 gives 3.
    return std::max(std::min(top, screen - margin - height), margin);
}

void close_popup(const char* id) {
    ImGuiContext& g = *GImGui;
    // The id depends on the id stack, so this must run at the level where the popup was opened.
    const ImGuiID popup = ImGui::GetID(id);
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        if (g.OpenPopupStack[level].PopupId != popup) continue;
        // Also closes the popups opened from it, and gives the focus back to the window beneath.
        ImGui::ClosePopupToLevel(level, true);
        return;
    }
}

void wrap_before(float previous_right, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = previous_right + style.ItemSpacing.x + width;
    // The region's edge is relative to the window, while `previous_right` is a screen position.
    const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Without SameLine the next item starts a new row. From 300 with spacing 8, a width of 100
    // ends at 408: it stays for a limit of 410 and wraps for 400.
    if (right <= limit) ImGui::SameLine();
}

} // namespace vantrel::mail
