/*
 * Connects HomeApp and its drawing to the window shell. run_home_program takes the documents from
 * the command line, prepares the window options and has the shell build the HomeProgram through a
 * callback, once a gui context exists. After that the shell drives it through logic, ui and
 * raw_input_hook, which hand the work on to HomeApp and draw_home_window.
 */
#include "program.hpp"

#include "modules.hpp"

#include "vantrel/brand.hpp"
#include "vantrel/icons.hpp"
#include "vantrel/fonts.hpp"
#include "vantrel/suite_window.hpp"
#include "vantrel/update/prefs.hpp"
#include "vantrel/window_options.hpp"

namespace vantrel::home {

void HomeProgram::logic(gui::Context&) { app_.logic(); }

void HomeProgram::ui(gui::Context& ctx) {
    // Copies, because drawing changes both in place and the comparison afterwards needs the
    // earlier values.
    const auto status = app_.status;
    const auto page = app_.page;
    draw_home_window(app_, icons_, ctx);
    // A click can change what earlier panels of this frame showed; draw once more.
    if (app_.status != status || app_.page != page) ctx.request_repaint();
}

void HomeProgram::raw_input_hook(gui::Context&, gui::RawInput& input) {
    auto dropped = std::move(input.dropped_files);
    // A moved-from vector has no promised content; clearing it makes sure the files are not
    // handled a second time from this input.
    input.dropped_files.clear();
    app_.open_dropped(dropped);
}

gui::FontPreload home_fonts() {
    // The headings, the tile titles, the update heading and the strong labels.
    return suite_font_preload({{gui::FontFamily::Proportional, 22},
                               {gui::FontFamily::Strong, gui::default_font_size},
                               {gui::FontFamily::Strong, 15},
                               {gui::FontFamily::Strong, 16}});
}

std::unique_ptr<HomeProgram> create_home_program(gui::Context& ctx, const std::vector<std::filesystem::path>& documents,
                                                 std::optional<update::UpdateServices> update_services,
                                                 std::optional<update::Prefs> prefs,
                                                 std::optional<HomeServices> services) {
    set_up_window(ctx);
    ctx.declare_fonts(home_fonts());
    if (!update_services) {
        auto repaint = ctx.repaint_handle();
        // The callback outlives this function, so it holds its own copy of the repaint handle.
        update_services = update::default_update_services([repaint] { repaint.request_repaint(); });
    }
    if (!prefs) prefs = update::load_prefs();
    if (!services) services = default_home_services();
    auto program = std::make_unique<HomeProgram>(
        HomeApp(update::UpdateUi(std::move(*update_services), *prefs), std::move(*services)));
    // Comes last because opening needs the services, and its outcome is kept in the finished
    // program's status.
    for (const auto& document : documents) program->state().open_document(document);
    return program;
}

gui::ViewportBuilder home_viewport() {
    return suite_viewport(brand().product.name, "", std::nullopt, {900, 640}, {560, 420});
}

std::expected<void, std::string> run_home_program(std::span<const std::string> argv) {
    const auto documents = file_arguments(argv);
    auto options = native_options(home_viewport());
    // The same set that create_home_program declares, so both must keep coming from home_fonts.
    options.fonts = home_fonts(); // built while the window opens
    return gui::run_native(brand().product.name, std::move(options),
                           [documents](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
                               return create_home_program(cc.ctx, documents);
                           });
}

} // namespace vantrel::home
