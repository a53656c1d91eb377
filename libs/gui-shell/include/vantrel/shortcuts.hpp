#pragma once
// Keyboard shortcuts as one table per program: each row names a key, the modifiers it needs and
// the program's action. Rows are tested in table order and every matching row runs; every press a
// row matches is consumed, so neither a later row nor the toolkit's widgets see it.
#include "vantrel/gui_shell.hpp"

#include <span>
#include <vector>

namespace vantrel::gui {

template <class Action>
struct Shortcut {
    Key key = Key::Unknown;
    Modifiers held;     // must be held; others held as well do not prevent a match
    Action action{};
    Modifiers not_held; // none of these may be held (F5 only without Ctrl)
    // Another key for the row above (Ctrl+= for Ctrl+Plus): tested only when that row, or an
    // earlier alternative of it, took nothing in this frame.
    bool alternative = false;
};

// The actions of the rows pressed in this frame, in table order, each once however often its key
// was pressed in the frame.
template <class Action>
std::vector<Action> take_shortcuts(Context& ctx, std::span<const Shortcut<Action>> table) {
    std::vector<Action> actions;
    bool group_took = false; // the row above and its alternatives so far
    for (const auto& row : table) {
        if (row.alternative && group_took) continue;
        bool took = false;
        while (ctx.consume_key(row.held, row.key, row.not_held)) took = true;
        if (took) actions.push_back(row.action);
        group_took = row.alternative ? (group_took || took) : took;
    }
    return actions;
}

} // namespace vantrel::gui
