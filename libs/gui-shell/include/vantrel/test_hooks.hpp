#pragma once
// Items the toolkit reported during a frame, for the headless test harness.
#include <string>
#include <vector>

struct ImGuiContext;

namespace vantrel::gui {

struct RecordedItem {
    unsigned int id = 0;
    std::string label;  // as the widget was given it, "##" parts included
    std::string window; // name of the window the item is in
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    int status_flags = 0;
    bool clipped = false; // outside its window's visible area when added
};

// Turns recording on or off for one context; off by default. Off forgets the context's items.
void set_item_recording(ImGuiContext* ctx, bool on);
// Items recorded for the context since its last clear, in submission order.
const std::vector<RecordedItem>& recorded_items(ImGuiContext* ctx);
void clear_recorded_items(ImGuiContext* ctx);
// The same for the current context.
const std::vector<RecordedItem>& recorded_items();
void clear_recorded_items();

// Reports the item just drawn (plain text, which the toolkit reports without an id) as an item
// labelled with the text, so tests can find it by its words. Does nothing unless recording.
void record_text_item(const char* text);
// Gives the item just drawn a label when its widget reported none.
void label_last_item(const char* label);

} // namespace vantrel::gui
