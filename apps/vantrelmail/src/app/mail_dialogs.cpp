#include "app/mail_dialogs.hpp"

#include "app/text_field.hpp"

#include "vantrel/test_hooks.hpp"
#include "vantrel/theme.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

constexpr ImU32 error_red = IM_COL32(185, 28, 28, 255);
constexpr ImU32 grey = IM_COL32(91, 103, 120, 255);

bool field(const char* label, std::string& text, ImGuiInputTextFlags flags = 0) {
    ImGui::TextUnformatted(label);
    gui::record_text_item(label);
    ImGui::SetNextItemWidth(-1);
    auto id = fmt::format("##{}", label);
    return string_input(id.c_str(), text, flags);
}

bool body_field(std::string& text) {
    return string_input_multiline("##body", text, ImVec2(-1, -40));
}

void colored(std::string_view text, ImU32 color) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopStyleColor();
    gui::record_text_item(std::string(text).c_str());
}

} // namespace

void compose_windows(MailApp& app, gui::Context&) {
    const auto accounts = app.accounts;
    std::optional<std::uint64_t> send_request;
    for (auto& window : app.composes) {
        if (!window.open) continue;
        auto title = fmt::format("{}###compose{}", window.subject.empty() ? "New email" : window.subject, window.id);
        ImGui::SetNextWindowSize(ImVec2(620, 520), ImGuiCond_FirstUseEver);
        if (ImGui::Begin(title.c_str(), &window.open, ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted("From");
            const Account* from = nullptr;
            for (const auto& a : accounts) {
                if (a.id == window.from) from = &a;
            }
            auto current = from ? fmt::format("{} <{}>", from->name, from->email) : std::string();
            ImGui::SetNextItemWidth(-1);
            if (ImGui::BeginCombo("##from", current.c_str())) {
                for (const auto& a : accounts) {
                    auto text = fmt::format("{} <{}>", a.name, a.email);
                    if (ImGui::Selectable(text.c_str(), a.id == window.from)) window.from = a.id;
                }
                ImGui::EndCombo();
            }
            field("To", window.to);
            field("Cc", window.cc);
            field("Bcc", window.bcc);
            field("Subject", window.subject);
            body_field(window.body);
            if (window.error) colored(*window.error, error_red);
            if (window.sending) {
                colored("Sending…", grey);
            } else if (accent_button("Send")) {
                send_request = window.id;
            }
        }
        ImGui::End();
    }
    // A window closed while sending stays, hidden, until its result arrives.
    std::erase_if(app.composes, [](const ComposeWindow& w) { return !w.open && !w.sending; });
    if (send_request) app.request_send(*send_request);
}

void setup_dialog(MailApp& app, gui::Context&) {
    if (!app.setup) return;
    if (!ImGui::IsPopupOpen("setup")) ImGui::OpenPopup("setup");
    bool cancel = false, sign_in = false;
    ImGui::SetNextWindowSize(ImVec2(460, 0), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("setup", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar)) {
        SetupWindow& form = *app.setup;
        const char* heading = app.accounts.empty() ? "Add your first email account" : "Email account";
        ImGui::TextUnformatted(heading);
        gui::record_text_item(heading);
        field("Your name", form.name);
        field("Email address", form.email);
        field("Password", form.password, ImGuiInputTextFlags_Password);
        if (form.error) colored(*form.error, error_red);
        if (form.checking) {
            colored("Signing in and checking the servers…", grey);
        } else if (accent_button("Sign in")) {
            sign_in = true;
        }
        ImGui::SameLine();
        cancel = ImGui::Button("Cancel");
        ImGui::EndPopup();
    }
    if (cancel) {
        app.setup.reset();
    } else if (sign_in) {
        app.request_sign_in();
    }
}

void remove_dialog(MailApp& app, gui::Context&) {
    if (!app.remove_pending) return;
    if (!ImGui::IsPopupOpen("remove")) ImGui::OpenPopup("remove");
    bool closed = false;
    ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("remove", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar)) {
        const std::string id = *app.remove_pending;
        const Account* account = app.account_by_id(id);
        auto heading = fmt::format("Remove {}?", account ? account->email : "");
        ImGui::TextUnformatted(heading.c_str());
        gui::record_text_item(heading.c_str());
        ImGui::TextWrapped("Its mail is removed from this computer only. Everything stays on the email server.");
        ImGui::PushStyleColor(ImGuiCol_Button, error_red);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, error_red);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
        if (ImGui::Button("Remove")) {
            app.remove_account(id);
            closed = true;
        }
        ImGui::PopStyleColor(3);
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) closed = true;
        if (closed) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (closed) app.remove_pending.reset();
}

} // namespace vantrel::mail
