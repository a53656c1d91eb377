#pragma once
// The mail window's floating windows: compose windows and the account set-up form.
#include "app/compose_form.hpp"
#include "app/mail_app.hpp"

#include "vantrel/gui_shell.hpp"

#include <cstdint>
#include <vector>

namespace vantrel::mail {

// Draws every open compose window, drops the closed ones and carries out a pressed Send.
// `editors` lists the windows whose body editors hold state, so that gone ones are released.
// `suggestions` keeps the address suggestions while the store's messages stay the same.
void compose_windows(MailApp& app, gui::Context& ctx, std::vector<std::uint64_t>& editors,
                     SuggestionCache& suggestions);

// The set-up form as a modal dialog while `setup` exists; carries out Cancel and Sign in.
void setup_dialog(MailApp& app, gui::Context& ctx);

// The removal confirmation as a modal dialog while `remove_pending` holds an account id.
void remove_dialog(MailApp& app, gui::Context& ctx);

} // namespace vantrel::mail
