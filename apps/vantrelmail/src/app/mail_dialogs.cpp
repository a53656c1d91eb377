#include "app/mail_dialogs.hpp"

#include "app/compose_window.hpp"
#include "app/form_widgets.hpp"
#include "app/setup_window.hpp"

#include "vantrel/test_hooks.hpp"
#include "vantrel/text_edit.hpp"
#include "vantrel/theme.hpp"
#include "vantrel/ui_kit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::mail {


namespace {

// The toolkit reads "##" in a window's title as the start of its id. The window is named by its
// id alone and its title drawn over the empty title bar, so a reply's subject shows as it stands.
std::string window_id(const ComposeWindow& window) { return fmt::format("###compose{}", window.id); }

std::string_view window_title(const ComposeWindow& window) {
    return window.subject.empty() ? std::string_view("New email") : std::string_view(window.subject);
}

// Where the toolkit puts a title: between the collapse arrow and the close button.
void draw_window_title(std::string_view title) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->Flags & ImGuiWindowFlags_NoTitleBar) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImRect bar = window->TitleBarRect();
    const float button = ImGui::GetFontSize() + style.ItemInnerSpacing.x;
    const bool collapse = !(window->Flags & ImGuiWindowFlags_NoCollapse) && style.WindowMenuButtonPosition == ImGuiDir_Left;
    const float pad_l = style.FramePadding.x + (collapse ? button : 0.0f);
    const float pad_r = style.FramePadding.x + button; // the close button
    const ImRect layout(bar.Min.x + pad_l, bar.Min.y, bar.Max.x - pad_r, bar.Max.y);
    const ImRect clip(layout.Min.x, layout.Min.y, std::min(layout.Max.x + style.ItemInnerSpacing.x, bar.Max.x),
                      layout.Max.y);
    const ImVec2 size = ImGui::CalcTextSize(title.data(), title.data() + title.size(), false);
    window->DrawList->PushClipRect(clip.Min, clip.Max, false);
    ImGui::RenderTextClippedEx(window->DrawList, layout.Min, layout.Max, title.data(), title.data() + title.size(), &size,
                               style.WindowTitleAlign, &clip);
    window->DrawList->PopClipRect();
}

} // namespace

void compose_windows(MailApp& app, gui::Context& ctx, std::vector<std::uint64_t>& editors,
                     SuggestionCache& suggestion_cache) {
    const auto accounts = app.accounts;
    // Every window's suggestions come from the store before any window is drawn.
    const auto suggestions = compose_suggestions(app.composes, app.store, suggestion_cache);
    std::optional<std::uint64_t> send_request;
    for (auto& window : app.composes) {
        if (!window.open) continue;
        // A new window opens whole on the screen, also in the smallest main window: the toolkit
        // places it 60 from the corner, so its bottom edge and resize grip stay reachable.
        const ImVec2 screen = ImGui::GetMainViewport()->Size;
        ImGui::SetNextWindowSize(ImVec2(std::min(620.0f, screen.x - 80), std::min(520.0f, screen.y - 80)),
                                 ImGuiCond_FirstUseEver);
        const bool shown = ImGui::Begin(window_id(window).c_str(), &window.open, ImGuiWindowFlags_NoSavedSettings);
        draw_window_title(window_title(window));
        if (shown) {
            const auto it = suggestions.find(window.id);
            std::span<const std::string> list;
            if (it != suggestions.end()) list = it->second;
            if (compose_window(ctx, window, accounts, list, app.choose_attachments)) send_request = window.id;
        }
        ImGui::End();
    }
    // A window closed while sending stays, hidden, until its result arrives.
    std::erase_if(app.composes, [](const ComposeWindow& w) { return !w.open && !w.sending; });
    if (send_request) app.request_send(*send_request);
    // The body editors of windows that are gone (closed, or sent) let go of their text.
    std::erase_if(editors, [&](std::uint64_t id) {
        const bool gone = std::none_of(app.composes.begin(), app.composes.end(),
                                       [&](const ComposeWindow& w) { return w.id == id; });
        if (gone) gui::text_edit_forget(body_editor_id(id));
        return gone;
    });
    for (const auto& window : app.composes) {
        if (std::find(editors.begin(), editors.end(), window.id) == editors.end()) editors.push_back(window.id);
    }
}

namespace {

// Modal dialogs fit their content every frame, so that a new error grows the dialog instead of
// pushing its buttons behind a scroll bar.
constexpr ImGuiWindowFlags modal_flags =
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize;

} // namespace

void setup_dialog(MailApp& app, gui::Context& ctx) {
    if (!app.setup) {
        close_popup("setup"); // cancelled, or signed in by the logic step
        return;
    }
    if (!ImGui::IsPopupOpen("setup")) ImGui::OpenPopup("setup");
    SetupClicks clicks;
    place_modal("setup");
    if (ImGui::BeginPopupModal("setup", nullptr, modal_flags)) {
        // Over a message file the user came to read, the form can be put aside (Cancel) even
        // without an account; the folder pane's button brings it back.
        clicks = setup_window(ctx, *app.setup, app.accounts.empty() && !app.eml);
        redraw_until_fitted(ctx);
        ImGui::EndPopup();
    }
    if (clicks.cancel) {
        app.setup.reset();
        close_popup("setup");
    } else if (clicks.sign_in) {
        app.request_sign_in();
    }
}

void remove_dialog(MailApp& app, gui::Context& ctx) {
    if (!app.remove_pending) {
        close_popup("remove");
        return;
    }
    if (!ImGui::IsPopupOpen("remove")) ImGui::OpenPopup("remove");
    bool closed = false;
    place_modal("remove");
    if (ImGui::BeginPopupModal("remove", nullptr, modal_flags)) {
        ImGui::Dummy(ImVec2(420, 0));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        const std::string id = *app.remove_pending;
        const Account* account = app.account_by_id(id);
        auto heading = fmt::format("Remove {}?", account ? account->email : "");
        ui::strong_text(heading);
        ui::text("Its mail is removed from this computer only. Everything stays on the email server.");
        ImGui::PushStyleColor(ImGuiCol_Button, ui::to_u32(ui::colors::error));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::to_u32(ui::colors::error));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_u32(ui::colors::white));
        if (ImGui::Button("Remove")) {
            app.remove_account(id);
            closed = true;
        }
        ImGui::PopStyleColor(3);
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) closed = true;
        if (closed) ImGui::CloseCurrentPopup();
        ImGui::PopTextWrapPos();
        redraw_until_fitted(ctx);
        ImGui::EndPopup();
    }
    if (closed) app.remove_pending.reset();
}

} // namespace vantrel::mail
