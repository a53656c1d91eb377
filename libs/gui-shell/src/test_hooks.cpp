#include "vantrel/test_hooks.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <unordered_map>

namespace vantrel::gui {
namespace {
std::vector<RecordedItem> g_items;
std::unordered_map<ImGuiID, std::size_t> g_index;
} // namespace

void set_item_recording(ImGuiContext* ctx, bool on) { ctx->TestEngineHookItems = on; }

const std::vector<RecordedItem>& recorded_items() { return g_items; }

void clear_recorded_items() {
    g_items.clear();
    g_index.clear();
}

} // namespace vantrel::gui

using vantrel::gui::g_index;
using vantrel::gui::g_items;

void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, const ImRect& bb, ImGuiID id) {
    auto [it, fresh] = g_index.try_emplace(id, g_items.size());
    if (fresh) g_items.push_back({});
    auto& item = g_items[it->second];
    item.id = id;
    item.min_x = bb.Min.x;
    item.min_y = bb.Min.y;
    item.max_x = bb.Max.x;
    item.max_y = bb.Max.y;
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    auto it = g_index.find(id);
    if (it == g_index.end()) return;
    auto& item = g_items[it->second];
    if (label) item.label = label;
    item.status_flags = flags;
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID id) {
    auto it = g_index.find(id);
    return it == g_index.end() ? nullptr : g_items[it->second].label.c_str();
}
