/*
 * Draws one frame of the home window in immediate mode: draw_home_window places the header, the
 * footer and the central panel, which holds the page named by app.page. Clicks call straight into
 * HomeApp while drawing goes on, so the status or page can change halfway through a frame, after
 * the header and footer have been drawn. Icons come from IconCache, which loads a texture at its
 * first use and keeps it.
 */
#include "home_page.hpp"

#include "modules.hpp"
#include "ui_parts.hpp"
#include "update_banner.hpp"

#include "vantrel/icon_texture.hpp"
#include "vantrel/test_hooks.hpp"
#include "vantrel/theme.hpp"
#include "vantrel/ui_kit.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vantrel::home {

namespace {

// Shared by tile_columns, which counts with it, and home_page, which places the tiles with it;
// different values would make rows miss the available width.
constexpr float tile_gap = 14.0f;

bool page_tab(HomeApp& app, const char* text, HomePage page) {
    const bool current = app.page == page;
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // The explicit width keeps the selectable to its text. With a width of 0 it would stretch over
    // the rest of the row and leave no room for the next tab.
    if (ImGui::Selectable(text, current, 0, ImVec2(size.x + padding.x, 0)) && !current) app.page = page;
    return current;
}

void card_icon(IconCache& icons, gui::Context& ctx, Module module) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Reserves the square whether or not the texture loads, so the title beside it keeps its
    // place.
    ImGui::Dummy(ImVec2(44, 44));
    if (auto texture = icons.texture(ctx, static_cast<std::uint8_t>(module_index(module)))) {
        ImGui::GetWindowDrawList()->AddImage(texture->id(), pos, ImVec2(pos.x + 44, pos.y + 44));
    }
}

void card_body(IconCache& icons, gui::Context& ctx, Module module, bool installed) {
    const float top = ImGui::GetCursorScreenPos().y;
    const float left = ImGui::GetCursorScreenPos().x;
    // Makes the content at least 250 wide whatever the texts measure; the cursor then returns to
    // the start, so this takes up no height.
    ImGui::Dummy(ImVec2(250, 0));
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    card_icon(icons, ctx, module);
    ImGui::SameLine(0, 12);
    ImGui::BeginGroup();
    ui::strong_text(module_display_name(brand().modules, module), 15);
    if (!installed) ui::text_colored(ui::colors::muted, "Not in this build");
    ImGui::EndGroup();
    vertical_space(6);
    ImGui::PushTextWrapPos(left + 250);
    ui::text_colored(ui::colors::muted, module_description(module));
    ImGui::PopTextWrapPos();
    // The cursor stands one item spacing below the last item, so that spacing is taken off to get
    // the content's height. The filler brings short cards to 112: with a spacing of 4 and content
    // 80 high it is 112 - 80 - 4 = 28, and 80 + 4 + 28 = 112.
    const float height = ImGui::GetCursorScreenPos().y - top - ImGui::GetStyle().ItemSpacing.y;
    if (height < 112) vertical_space(112 - height - ImGui::GetStyle().ItemSpacing.y);
}

void module_card(HomeApp& app, IconCache& icons, gui::Context& ctx, Module module) {
    // Looked up for each tile on each frame, so a slow find_module would slow the drawing down.
    const bool installed = app.services.find_module(module).has_value();
    const std::string id = tile_id(module);
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID memory_id = ImGui::GetID(id.c_str());
    // The box is drawn before the button that detects the pointer, because the button takes its
    // size from the box. The look therefore follows the previous frame's answer, kept in the
    // window's storage under the tile's id.
    const bool hovered = memory->GetBool(memory_id, false);

    BoxStyle style;
    style.radius = 12;
    style.margin = ImVec2(16, 16);
    if (hovered) {
        style.stroke_width = 1.5f;
        style.stroke = ui::to_u32(ui::accent());
        style.shadow_offset = 4;
        style.shadow_blur = 14;
        style.shadow_alpha = 30;
    } else {
        style.stroke_width = 1.0f;
        style.stroke = ui::to_u32(ui::colors::border);
        style.shadow_offset = 1;
        style.shadow_blur = 4;
        style.shadow_alpha = 14;
    }
    ImGui::PushID(id.c_str());
    const auto [min, max] = boxed(style, [&] { card_body(icons, ctx, module, installed); });
    ImGui::PopID();
    // The whole tile answers the pointer; its content has no widgets of its own.
    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(max.x - min.x, max.y - min.y));
    gui::label_last_item(id.c_str());
    const bool over = ImGui::IsItemHovered();
    if (over) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The new look needs another frame to appear. Asking for it only on a change keeps a resting
    // pointer from causing endless repaints.
    if (over != hovered) {
        memory->SetBool(memory_id, over);
        ctx.request_repaint();
    }
    if (clicked) app.launch_module(module);
}

void start_row(HomeApp& app, gui::Context& ctx) {
    const float row_left = ImGui::GetCursorPosX();
    const float row_width = ImGui::GetContentRegionAvail().x;
    sized_label(ctx, 22, "Start");
    const float button_width = ImGui::CalcTextSize("Open a file…").x + ImGui::GetStyle().FramePadding.x * 2;
    // Aligns the button to the right edge but never left of the row's start: a row 100 wide and a
    // button 130 wide would otherwise give an offset of -30.
    ImGui::SameLine(std::max(row_left, row_left + row_width - button_width));
    if (accent_button("Open a file…")) app.open_file_dialog();
}

} // namespace

std::optional<gui::TextureHandle> IconCache::texture(gui::Context& ctx, std::uint8_t key) {
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    std::optional<Module> module;
    if (key != logo_key) {
        // Any key but the logo's is an index into all_modules and is checked before use. For the
        // logo the module stays empty, which is how module_icon_texture is asked for it.
        if (key >= all_modules.size()) return std::nullopt;
        module = all_modules[key];
    }
    auto loaded = module_icon_texture(ctx, module);
    if (loaded) textures_.emplace(key, *loaded);
    return loaded;
}

int tile_columns(float available_width) {
    // A tile is 250 wide plus margins of 16 on both sides, 282 in all, and 296 with its gap. The
    // last tile in a row needs no gap, so one is added to the width first: 874 gives 888 / 296 = 3
    // columns, 873 gives 2.
    const float columns = std::floor((available_width + tile_gap) / 296.0f);
    if (!(columns >= 1.0f)) return 1; // also NaN
    // Capped before the cast, since converting a float too large for int, or infinity, is
    // undefined.
    return columns > 1000.0f ? 1000 : static_cast<int>(columns);
}

// ImGui doesn't display what follows "##", so the id never shows as text.
std::string tile_id(Module module) { return fmt::format("##card-{}", module_base_name(module)); }

void header_bar(HomeApp& app, IconCache& icons, gui::Context& ctx) {
    const float row_height = 34;
    const float top = ImGui::GetCursorPosY();
    if (auto logo = icons.texture(ctx, IconCache::logo_key)) {
        ImGui::Image(logo->id(), ImVec2(34, 34));
        ImGui::SameLine(0, 10);
    }
    ImGui::PushFont(ctx.font(gui::FontFamily::Proportional, 22));
    ImGui::SetCursorPosY(top + (row_height - ImGui::GetTextLineHeight()) / 2);
    ui::text_colored(ui::accent(), brand().product.name);
    ImGui::PopFont();
    // Worked out again after PopFont, because the tabs use a different font and line height from
    // the product name.
    const float tab_top = top + (row_height - ImGui::GetTextLineHeight()) / 2;
    ImGui::SameLine(0, 16);
    ImGui::SetCursorPosY(tab_top);
    page_tab(app, "Home", HomePage::Home);
    ImGui::SameLine();
    ImGui::SetCursorPosY(tab_top);
    page_tab(app, "Updates", HomePage::Updates);
}

void footer_bar(const HomeApp& app) {
    // The version stands at the right edge; the status takes the room left of it and ends in
    // "…" when it is longer. A window narrower than the version cuts the version too.
    constexpr float gap = 16;
    const std::string version = version_label();
    const float row = ImGui::GetContentRegionAvail().x;
    // With a row of 500 and a version 150 wide the status gets 500 - 150 - 16 = 334. With a row of
    // 160 the rest is -6 and the status is left out.
    const float version_width = std::min(ImGui::CalcTextSize(version.c_str()).x, std::max(0.0f, row));
    const float status_room = row - version_width - gap;
    ImGui::AlignTextToFramePadding();
    if (status_room > 0) {
        const HomeStatus shown = app.footer_status();
        // Tests app.status rather than the shown text, since footer_status fills in a default
        // sentence when no status is set, and that one is muted.
        const Color32 color = !app.status        ? ui::colors::muted
                              : shown.is_error    ? ui::colors::error
                                                  : ui::colors::text;
        ui::text_elided(color, shown.text, status_room);
        ImGui::SameLine();
    }
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - version_width);
    ui::text_elided(ui::colors::muted, version, version_width);
}

void home_page(HomeApp& app, IconCache& icons, gui::Context& ctx) {
    vertical_space(4);
    update_banner(app, ctx);
    vertical_space(8);
    start_row(app, ctx);
    ui::text_colored(ui::colors::muted, "Or drop a document anywhere on this window.");
    vertical_space(12);

    const int columns = tile_columns(ImGui::GetContentRegionAvail().x);
    // Relies on tile_columns giving at least 1, or the loop would never advance. Seven modules in
    // 3 columns make rows of 3, 3 and 1.
    for (std::size_t first = 0; first < all_modules.size(); first += static_cast<std::size_t>(columns)) {
        const std::size_t end = std::min(all_modules.size(), first + static_cast<std::size_t>(columns));
        for (std::size_t i = first; i < end; ++i) {
            if (i != first) ImGui::SameLine(0, tile_gap);
            module_card(app, icons, ctx, all_modules[i]);
        }
        // The item spacing above and below the gap is part of it.
        vertical_space(std::max(0.0f, tile_gap - 2 * ImGui::GetStyle().ItemSpacing.y));
    }

    vertical_space(18);
    ui::text_colored(ui::colors::muted, brand().product.tagline);
    vertical_space(6);
    const std::string link = fmt::format("Open Word, Excel, PowerPoint and PDF files with {} by default…", brand().product.name);
    if (text_link(link)) app.open_default_apps_settings();
    if (ImGui::IsItemHovered()) {
        // The name goes in as an argument, not as part of the format, so a percent sign in it is
        // printed as it is.
        ImGui::SetTooltip("Shows where your desktop's settings choose %s as the default program", brand().product.name.c_str());
    }
}

void updates_page(HomeApp& app, gui::Context& ctx) {
    vertical_space(8);
    const float width = std::min(520.0f, ImGui::GetContentRegionAvail().x);
    ImGui::BeginChild("##updates-page", ImVec2(width, 0), false, ImGuiWindowFlags_NoBackground);
    update_banner(app, ctx);
    update_settings(app, ctx);
    ImGui::EndChild();
}

void draw_home_window(HomeApp& app, IconCache& icons, gui::Context& ctx) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const ImVec2 size = viewport->WorkSize;
    // The 34 high header row plus the panel's padding of 12 above and below; the footer adds its 8
    // and 8 in the same way. A change to either padding must be made here too.
    const float header_height = 34 + 24;
    const float footer_height = ImGui::GetFrameHeight() + 16;

    // The header and footer never scroll; the central panel is the page's scroll area.
    if (ui::begin_panel("header", origin, ImVec2(size.x, header_height), {.padding = ImVec2(20, 12), .outline = true}))
        header_bar(app, icons, ctx);
    // Stands outside the condition, so each begin_panel is matched even when it returns false.
    ui::end_panel();

    if (ui::begin_panel("footer", ImVec2(origin.x, origin.y + size.y - footer_height), ImVec2(size.x, footer_height),
                        {.padding = ImVec2(20, 8), .outline = true}))
        footer_bar(app);
    ui::end_panel();

    // A window lower than the header and footer together would otherwise give a negative height.
    const float middle = std::max(0.0f, size.y - header_height - footer_height);
    if (ui::begin_panel("central", ImVec2(origin.x, origin.y + header_height), ImVec2(size.x, middle),
                        {.padding = ImVec2(20, 8), .fill = ui::colors::panel, .scroll_bar = true, .wheel = true})) {
        if (app.page == HomePage::Home) {
            home_page(app, icons, ctx);
        } else {
            updates_page(app, ctx);
        }
    }
    ui::end_panel();
}

} // namespace vantrel::home
