#pragma once
// The mail program: the window shell around MailApp, the frame's panels and main.
#include "app/compose_form.hpp"
#include "app/mail_app.hpp"
#include "app/mail_panels.hpp"

#include "vantrel/gui_shell.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::mail {

class MailProgram final : public gui::Program {
public:
    MailProgram(MailApp app, std::optional<gui::TextureHandle> logo) : app_(std::move(app)), logo_(std::move(logo)) {}

    void logic(gui::Context& ctx) override;
    void ui(gui::Context& ctx) override;
    std::array<float, 4> clear_color() const override { return {245 / 255.f, 247 / 255.f, 250 / 255.f, 1.f}; }
    bool persist_ui_memory() const override { return true; }
    void on_exit() override;
    // Dropped files: message files to the viewer, others to a compose window.
    void raw_input_hook(gui::Context& ctx, gui::RawInput& input) override;

    MailApp& state() { return app_; }
    const PanelLayout& layout() const { return layout_; }

private:
    MailApp app_;
    PanelLayout layout_;
    std::optional<gui::TextureHandle> logo_;
    std::vector<std::uint64_t> compose_editors_;
    SuggestionCache suggestions_;
};


// The window creator's work after the store is open: theme, logo, state.
// `args` is the program's argument list: a message file among them opens in the viewer.
// The fonts and sizes the mail window draws (declared by the creator, built while the window opens).
gui::FontPreload mail_fonts();

std::unique_ptr<MailProgram> create_mail_program(gui::Context& ctx, OpenedStore opened, PasswordStore secrets,
                                                 WorkerStarter starter, std::span<const std::string> args = {});

gui::ViewportBuilder mail_viewport();

// The program's main; the exit code.
int run_mail_program(int argc, char** argv);

} // namespace vantrel::mail
