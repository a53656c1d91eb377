/*
 * Draws the set-up dialog with ImGui and edits the form in place, one whole pass per frame. The
 * order of drawing matters: the address field and the provider list change the form first, and the
 * help text and server rows below are then drawn from the changed form in the same frame. Button
 * clicks are returned to the caller; the sign-in itself isn't started here.
 */
#include "app/setup_window.hpp"

#include "account/providers.hpp"
#include "app/form_widgets.hpp"
#include "app/setup_form.hpp"
#include "brand_names.hpp"

#include "vantrel/test_hooks.hpp"
#include "vantrel/theme.hpp"
#include "vantrel/ui_kit.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

constexpr float field_width = 320.0f;
constexpr float host_width = 200.0f;
constexpr float port_width = 50.0f;
constexpr float security_width = 100.0f;
constexpr float signin_name_width = 260.0f;
constexpr const char* incoming_title = "Incoming (IMAP)";
constexpr const char* outgoing_title = "Outgoing (SMTP)";
constexpr const char* signin_name_title = "Sign-in name";

void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

// Picking the entry already shown still calls choose_provider, which turns a detected provider
// into a fixed choice and drops the server rows.
void provider_menu(SetupWindow& form, Provider shown) {
    for (std::size_t i = 0; i < provider_count; ++i) {
        const auto provider = static_cast<Provider>(i);
        const bool selected = provider == shown;
        if (ImGui::Selectable(std::string(provider_choice_name(provider)).c_str(), selected)) choose_provider(form, provider);
        if (selected) ImGui::SetItemDefaultFocus();
    }
}

void setup_form_grid(SetupWindow& form) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 4)); // 10 between columns, 8 between rows
    if (!ImGui::BeginTable("setup-grid", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
        // The style must be popped on this path too; EndTable belongs to a table that did begin,
        // so it isn't called here.
        ImGui::PopStyleVar();
        return;
    }
    // The label column is as wide as the widest label, so this list must name the labels drawn
    // below; a longer one would be cut off.
    float labels = 0;
    for (const char* label : {"Your name", "Email address", "Password", "Email provider"})
        labels = std::max(labels, ImGui::CalcTextSize(label).x);
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, labels);
    ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthFixed, field_width);
    // The form opens with the keyboard in its first empty field: "Your name" in a new form, the
    // password in one filled from an account.
    const int focus = !ImGui::IsWindowAppearing() ? -1
                      : form.name.empty()         ? 0
                      : form.email.empty()        ? 1
                      : form.password.empty()     ? 2
                                                  : 0;
    grid_label("Your name");
    // The focus goes to the widget drawn next. After the opening frame focus is -1, so the user's
    // own choice of field isn't disturbed.
    if (focus == 0) ImGui::SetKeyboardFocusHere();
    ui::text_field("##Your name", form.name, field_width, "Shown to people you write to");

    grid_label("Email address");
    if (focus == 1) ImGui::SetKeyboardFocusHere();
    if (ui::text_field("##Email address", form.email, field_width, "name@example.com")) email_edited(form);

    grid_label("Password");
    if (focus == 2) ImGui::SetKeyboardFocusHere();
    ui::text_field("##Password", form.password, field_width, nullptr, ImGuiInputTextFlags_Password);

    grid_label("Email provider");
    // Taken after the address field: a provider detected from what was typed this frame shows now.
    const Provider shown = effective_provider(form);
    ImGui::SetNextItemWidth(field_width);
    // Tall enough for every provider at once.
    if (begin_combo("##provider", std::string(provider_choice_name(shown)).c_str(), ImGuiComboFlags_HeightLargest)) {
        provider_menu(form, shown);
        ImGui::EndCombo();
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void security_menu(Server& server) {
    for (Security security : {Security::Tls, Security::StartTls}) {
        if (ImGui::Selectable(std::string(security_label(security)).c_str(), server.security == security))
            server.security = security;
    }
}

void server_row(const char* title, Server& server, float field_x) {
    // The title as ID scope keeps the "##host" and "##port" fields of the two rows apart; with
    // equal IDs ImGui would take them for one widget.
    ImGui::PushID(title);
    plain_label(title);
    ImGui::SameLine(field_x);
    ui::text_field("##host", server.host, host_width);
    ImGui::SameLine();
    // The field shows the port anew each frame; a text that is no port leaves the port as it was.
    // Letters are not even typed.
    std::string text = fmt::format("{}", server.port);
    if (ui::text_field("##port", text, port_width, nullptr, ImGuiInputTextFlags_CharsDecimal)) {
        // The character filter still lets signs and points through, so the text is parsed in full.
        // Clearing a field that shows 993 gives no port, and 993 stays.
        if (auto port = parse_port_text(text)) server.port = *port;
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(security_width);
    const auto combo = fmt::format("##{}", title);
    if (begin_combo(combo.c_str(), std::string(security_label(server.security)).c_str())) {
        security_menu(server);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void advanced_section(SetupWindow& form) {
    // Must come before the rows are drawn, because drawing them dereferences form.imap and
    // form.smtp.
    fill_server_rows(form);
    const ImGuiStyle& style = ImGui::GetStyle();
    float titles = 0;
    for (const char* t : {incoming_title, outgoing_title, signin_name_title}) titles = std::max(titles, ImGui::CalcTextSize(t).x);
    // SameLine counts from the window's left edge, so the cursor's own offset is part of the sum;
    // both server rows and the sign-in name share this column.
    const float field_x = ImGui::GetCursorPosX() + titles + style.ItemSpacing.x;
    server_row(incoming_title, *form.imap, field_x);
    server_row(outgoing_title, *form.smtp, field_x);
    plain_label(signin_name_title);
    ImGui::SameLine(field_x);
    ui::text_field("##signin-name", form.signin_name, signin_name_width, "Usually your email address");
}

void error_label(const std::string& error) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured as if a scrollbar took its width, so the height also allows for an error that has
    // to scroll.
    const float text_height = ImGui::CalcTextSize(error.c_str(), nullptr, false, setup_column_width - style.ScrollbarSize).y;
    // What is left below the error for the space and the button row, and the dialog's margins.
    const float below = 10 + style.ItemSpacing.y * 2 + ImGui::GetFrameHeight() + style.WindowPadding.y;
    const float screen = ImGui::GetMainViewport()->Size.y - style.DisplaySafeAreaPadding.y * 2;
    const float room = screen - ImGui::GetCursorPosY() - below;
    const float height = error_area_height(text_height, room, ImGui::GetTextLineHeight());
    ImGui::BeginChild("setup-error", ImVec2(setup_column_width, height), false);
    wrapped_label(error, ui::to_u32(ui::colors::error));
    ImGui::EndChild();
}

} // namespace

float error_area_height(float text_height, float room, float line_height) {
    // The line height is applied last, so it wins over the room. With lines of 16, a text 300 high
    // gets 160 when there is room for 400, 90 when there is room for 90, and 16 when the room is
    // negative.
    return std::max(std::min({text_height, setup_error_max_height, room}), line_height);
}

SetupClicks setup_window(gui::Context& ctx, SetupWindow& form, bool first_account) {
    SetupClicks clicks;
    // The column's width holds the dialog, and long texts wrap inside it.
    ImGui::Dummy(ImVec2(setup_column_width, 0));
    // Stays in force until the PopTextWrapPos at the end, so a return added in between would have
    // to pop it too.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + setup_column_width);

    const char* title = first_account ? "Add your first email account" : "Email account";
    ui::strong_text(title, 18);
    wrapped_label(fmt::format("Your mail, passwords and search stay on this computer. {} connects straight to your "
                              "email provider.",
                              mail_module_name()),
                  ui::to_u32(ui::colors::muted));
    space(10);
    setup_form_grid(form);
    space(6);
    wrapped_label(provider_help(effective_provider(form)), ui::to_u32(ui::colors::muted), ctx.font(gui::FontFamily::Proportional, 12));
    space(6);
    // An address edited this frame has dropped the rows by now, and they are refilled here before
    // they are drawn.
    if (ImGui::CollapsingHeader("Advanced: server settings")) advanced_section(form);
    if (form.error) {
        space(6);
        error_label(*form.error);
    }
    space(10);
    // During a check the buttons aren't drawn, so both clicks stay false and a second sign-in
    // can't be requested from here.
    if (form.checking) {
        ImGui::AlignTextToFramePadding();
        ui::spinner(ctx);
        ImGui::SameLine();
        ImGui::TextUnformatted("Signing in and checking the servers…");
        gui::record_text_item("Signing in and checking the servers…");
    } else {
        if (accent_button("Sign in")) clicks.sign_in = true;
        if (!first_account) {
            ImGui::SameLine();
            if (ImGui::Button("Cancel")) clicks.cancel = true;
        }
    }
    ImGui::PopTextWrapPos();
    return clicks;
}

} // namespace vantrel::mail
