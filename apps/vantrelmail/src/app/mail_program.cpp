#include "app/mail_program.hpp"

#include "app/mail_dialogs.hpp"
#include "app/mail_panels.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/icon_texture.hpp"
#include "vantrel/icons.hpp"
#include "vantrel/fonts.hpp"
#include "vantrel/suite_window.hpp"
#include "vantrel/update/trigger.hpp"
#include "vantrel/window_options.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace vantrel::mail {

void MailProgram::on_exit() {
    // A message sent just before the window closed still gets its submission; the send thread's
    // own time-outs end it within about a minute.
    for (const auto& problem : app_.finish_sends(MonoClock::now() + std::chrono::seconds(75)))
        std::fprintf(stderr, "%s: %s\n", brand().modules.mail.c_str(), problem.c_str());
}

void MailProgram::raw_input_hook(gui::Context&, gui::RawInput& input) {
    auto files = std::move(input.dropped_files);
    input.dropped_files.clear();
    app_.take_dropped_files(files);
}

void MailProgram::logic(gui::Context& ctx) {
    app_.drain_worker_events();
    app_.drain_send_results();
    app_.poll_sign_in_check(MonoClock::now());
    app_.reload_list_if_dirty();

    const bool focused = ImGui::GetIO().WantTextInput;
    // A modal form or confirmation dims the window behind it; its keys must not act on the list
    // (Delete there would trash the shown message while the user reads "Remove …?").
    const bool modal_open = app_.setup.has_value() || app_.remove_pending.has_value();

    for (auto action : gui::take_shortcuts(ctx, mail_shortcuts())) {
        switch (action) {
        case ShortcutAction::NewCompose: app_.new_compose(); break;
        case ShortcutAction::ReplyAll: app_.reply(true); break;
        case ShortcutAction::Reply: app_.reply(false); break;
        }
    }

    if (!focused && !modal_open) {
        if (ctx.key_pressed(gui::Key::Delete) || ctx.key_pressed(gui::Key::Backspace)) app_.delete_selected();
        ListKeys keys{.down = ctx.key_pressed(gui::Key::Down),
                      .j = ctx.key_pressed(gui::Key::J),
                      .up = ctx.key_pressed(gui::Key::Up),
                      .k = ctx.key_pressed(gui::Key::K)};
        app_.navigate(navigation_step(keys));
    }

    ctx.request_repaint_after(std::chrono::duration_cast<std::chrono::milliseconds>(idle_frame_after));
}

void MailProgram::ui(gui::Context& ctx) {
    draw_mail_window(app_, layout_, logo_, ctx);
    compose_windows(app_, ctx, compose_editors_, suggestions_);
    setup_dialog(app_, ctx);
    remove_dialog(app_, ctx);
}

gui::FontPreload mail_fonts() {
    using gui::FontFamily;
    // Every size the mail window draws; the empty reading pane's large symbol alone at 42.
    return suite_font_preload({{FontFamily::Proportional, 12}, {FontFamily::Proportional, 13},
                               {FontFamily::Proportional, 16}, {FontFamily::Proportional, 20},
                               {FontFamily::Strong, gui::default_font_size}, {FontFamily::Strong, 15},
                               {FontFamily::Strong, 18}, {FontFamily::Strong, 20}},
                              {{{FontFamily::Proportional, 42}, "✉"}});
}

std::unique_ptr<MailProgram> create_mail_program(gui::Context& ctx, OpenedStore opened, PasswordStore secrets,
                                                 WorkerStarter starter, std::span<const std::string> args) {
    set_up_window(ctx);
    ctx.declare_fonts(mail_fonts());
    gui::RepaintHandle repaint = ctx.repaint_handle();
    Repaint waker = [repaint] { repaint.request_repaint(); };
    auto logo = module_icon_texture(ctx, Module::Mail);
    auto app = MailApp::create(std::move(opened), std::move(secrets), std::move(waker), std::move(starter));
    if (auto eml = pick_eml_argument(args)) app.open_eml(*eml);
    return std::make_unique<MailProgram>(std::move(app), std::move(logo));
}

gui::ViewportBuilder mail_viewport() {
    return suite_viewport(brand().modules.mail, "mail", Module::Mail, {1280, 800}, {820, 520});
}

int run_mail_program(int argc, char** argv) {
    gui::preload_fonts(mail_fonts()); // built while the store opens and the window appears
    update::update_trigger();
    std::vector<std::string> args(argv, argv + argc);

    auto data_dir = mail_data_dir();
    auto opened = open_mail_database(data_dir / "mail.db", fallback_database_path());
    if (!opened) {
        // No store means nothing can be kept: say so before any window appears.
        fmt::print(stderr, "VantrelMail can't store mail on this computer: {}\n", opened.error());
        std::fflush(stderr);
        return 1;
    }
    auto shared = std::make_shared<OpenedStore>(std::move(*opened));
    return gui::run_native_main(
        brand().modules.mail, native_options(mail_viewport()),
        [shared, data_dir, args](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
            return create_mail_program(cc.ctx, std::move(*shared), PasswordStore::system(data_dir),
                                       real_worker_starter(), args);
        });
}

} // namespace vantrel::mail
