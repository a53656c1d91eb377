#pragma once
// Items the toolkit reported during the current frame, for the headless test harness.
#include <string>
#include <vector>

struct ImGuiContext;

namespace vantrel::gui {

struct RecordedItem {
    unsigned int id = 0;
    std::string label;
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    int status_flags = 0;
};

// Turns recording on or off for one context; off by default.
void set_item_recording(ImGuiContext* ctx, bool on);
// Items recorded since the last clear, in submission order.
const std::vector<RecordedItem>& recorded_items();
void clear_recorded_items();

} // namespace vantrel::gui
