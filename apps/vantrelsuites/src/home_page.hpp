#pragma once
// The home window's drawing: header, footer, the Home page with its module tiles, the Updates page.
#include "home_app.hpp"

#include "vantrel/gui_shell.hpp"

#include <cstdint>
#include <map>
#include <optional>

namespace vantrel::home {

// Loaded icon textures by key: 0 to 6 the modules in module order, 255 the suite's logo. A failed
// load is tried again at the next call.
class IconCache {
public:
    static constexpr std::uint8_t logo_key = 255;
    std::optional<gui::TextureHandle> texture(gui::Context& ctx, std::uint8_t key);
    std::size_t size() const { return textures_.size(); }

private:
    std::map<std::uint8_t, gui::TextureHandle> textures_;
};

// How many tiles stand in one row at this available width (at least one).
int tile_columns(float available_width);

// The id under which a module's tile remembers whether the pointer was over it.
std::string tile_id(Module module);

void header_bar(HomeApp& app, IconCache& icons, gui::Context& ctx);
void footer_bar(const HomeApp& app);
void home_page(HomeApp& app, IconCache& icons, gui::Context& ctx);
void updates_page(HomeApp& app, gui::Context& ctx);

// The whole window for one frame: header, footer and the central page.
void draw_home_window(HomeApp& app, IconCache& icons, gui::Context& ctx);

} // namespace vantrel::home
