#pragma once
// Secondary state of the mail window: compose windows, the account set-up form, the message in
// the reading pane and a message file opened in the viewer.
#include "account/account.hpp"
#include "parse/message.hpp"
#include "store/mail_store.hpp"
#include "sync/worker_messages.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::mail {

struct ComposeWindow {
    std::string from; // id of the sending account
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string body;
    std::vector<std::filesystem::path> attachments;
    std::optional<std::string> in_reply_to;
    std::optional<std::string> references;
    std::optional<std::string> error;
    std::uint64_t id = 0;
    bool open = true;
    bool sending = false;
};

// A new compose window with the next id; the counter moves on so ids never repeat.
ComposeWindow new_compose_window(std::uint64_t& next_compose_id);

inline constexpr std::uint8_t detect_provider_choice = 255;

struct SetupWindow {
    std::string name;
    std::string email;
    std::string password;
    std::optional<Server> imap;
    std::optional<Server> smtp;
    std::string signin_name;
    std::optional<std::string> error;
    std::optional<Receiver<CheckResult>> check_rx;
    bool checking = false;
    std::uint8_t provider = detect_provider_choice;
};

struct ReadingPane {
    MessageSummary summary;
    std::vector<AttachmentInfo> attachments;
    std::optional<std::string> body;
    std::optional<std::string> html;
};

struct EmlViewer {
    std::filesystem::path path;
    ParsedMessage message;
    std::string bytes;
};

} // namespace vantrel::mail
