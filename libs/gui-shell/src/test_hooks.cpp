/*
 * Records the rectangle, label and status flags of toolkit items per context, so that tests can
 * find them. Switching recording on sets the context's TestEngineHookItems flag; the toolkit then
 * calls the global hooks at the end, first ItemAdd and then ItemInfo for the same ID. Text helpers
 * feed the same hooks by hand. Entries stay until they are cleared or recording is switched off.
 */
#include "vantrel/test_hooks.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <unordered_map>

namespace vantrel::gui {

namespace {

struct Recording {
    std::vector<RecordedItem> items;
    // Position in items by ID; both are cleared together, or a position would point past the end.
    std::unordered_map<ImGuiID, std::size_t> index;
};

// Tests drive their contexts from one thread at a time; each context has its own recording.
std::unordered_map<ImGuiContext*, Recording>& recordings() {
    static std::unordered_map<ImGuiContext*, Recording> all;
    return all;
}

Recording* recording_of(ImGuiContext* ctx) {
    auto it = recordings().find(ctx);
    return it == recordings().end() ? nullptr : &it->second;
}

// Gives recorded_items something lasting to refer to when a context has no recording.
const std::vector<RecordedItem> no_items;

} // namespace

void set_item_recording(ImGuiContext* ctx, bool on) {
    if (!ctx) return;
    ctx->TestEngineHookItems = on;
    // Switching on twice keeps what is already recorded.
    if (on) recordings().try_emplace(ctx);
    else recordings().erase(ctx);
}

const std::vector<RecordedItem>& recorded_items(ImGuiContext* ctx) {
    auto* r = recording_of(ctx);
    return r ? r->items : no_items;
}

void clear_recorded_items(ImGuiContext* ctx) {
    if (auto* r = recording_of(ctx)) {
        r->items.clear();
        r->index.clear();
    }
}

const std::vector<RecordedItem>& recorded_items() { return recorded_items(ImGui::GetCurrentContext()); }
void clear_recorded_items() { clear_recorded_items(ImGui::GetCurrentContext()); }

void record_text_item(const char* text) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->TestEngineHookItems || !text || !g->CurrentWindow) return;
    // The ID comes from the text and the current ID stack, so equal texts under one stack share an
    // entry and the later rectangle wins.
    const ImGuiID id = ImGui::GetID(text);
    ImGuiTestEngineHook_ItemAdd(g, g->LastItemData.Rect, id);
    ImGuiTestEngineHook_ItemInfo(g, id, text, 0);
}

void label_last_item(const char* label) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->TestEngineHookItems || !label) return;
    ImGuiTestEngineHook_ItemInfo(g, g->LastItemData.ID, label, g->LastItemData.StatusFlags);
}

} // namespace vantrel::gui

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
    auto* r = vantrel::gui::recording_of(ctx);
    if (!r) return;
    // A new ID gets the next position, 3 when three items exist; a known one has its entry
    // overwritten in place.
    auto [it, fresh] = r->index.try_emplace(id, r->items.size());
    if (fresh) r->items.push_back({});
    auto& item = r->items[it->second];
    item.id = id;
    item.min_x = bb.Min.x;
    item.min_y = bb.Min.y;
    item.max_x = bb.Max.x;
    item.max_y = bb.Max.y;
    if (ImGuiWindow* w = ctx->CurrentWindow) {
        item.window = w->Name;
        // Only an item wholly outside the clip rectangle counts as clipped; a partly visible one
        // does not.
        item.clipped = !w->ClipRect.Overlaps(bb);
    }
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    auto* r = vantrel::gui::recording_of(ctx);
    if (!r) return;
    auto it = r->index.find(id);
    // Information for an ID that ItemAdd has not recorded is dropped.
    if (it == r->index.end()) return;
    auto& item = r->items[it->second];
    if (label) item.label = label;
    item.status_flags = flags;
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
    auto* r = vantrel::gui::recording_of(ctx);
    if (!r) return nullptr;
    auto it = r->index.find(id);
    // The pointer belongs to the recorded label and lasts only until that entry changes or is
    // cleared.
    return it == r->index.end() ? nullptr : r->items[it->second].label.c_str();
}
