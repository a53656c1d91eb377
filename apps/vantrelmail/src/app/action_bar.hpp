#pragma once
// The row of buttons over the shown message and its Move to menu. Drawing only reports what was
// clicked; the caller runs it once the pane is drawn.
#include "app/mail_app.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantrel::mail {

struct ActionButton {
    std::string label;
    MessageAction action;
};
// The buttons in order; the vertical separator stands after the first three.
std::vector<ActionButton> action_buttons(const MessageSummary& summary);

struct MoveTarget {
    std::string name;  // the raw mailbox name commands carry
    std::string label; // the name the user sees
    bool operator==(const MoveTarget&) const = default;
};
// Every folder of the account but the message's own and the all-mail, starred and important ones.
std::vector<MoveTarget> move_targets(const std::vector<FolderEntry>& folders, const MessageSummary& summary);

// One click of the bar, if any.
struct ActionRequest {
    std::optional<MessageAction> action;
    std::optional<std::string> move_to;
};

ActionRequest action_bar(const MailApp& app, const MessageSummary& summary);
// The content of the Move to menu; the folder clicked, if any.
std::optional<std::string> move_to_menu(const MailApp& app, const MessageSummary& summary);

// Runs what the bar asked for.
void apply_action(MailApp& app, MessageSummary summary, ActionRequest request);

} // namespace vantrel::mail
