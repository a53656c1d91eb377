/*
 * Makes blank compose windows; the caller owns the counter that numbers them.
 */
#include "ui_records/mail_windows.hpp"

namespace vantrel::mail {

ComposeWindow new_compose_window(std::uint64_t& next_compose_id) {
    ComposeWindow window;
    window.id = next_compose_id++;
    return window;
}

} // namespace vantrel::mail
