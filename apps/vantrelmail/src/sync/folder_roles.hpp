#pragma once
// Folder roles from LIST entries, and the names folders are shown under.
#include "imap/imap_client.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::mail {

// The role of a listed mailbox ("inbox", "sent", ... or empty); none when it cannot be selected.
std::optional<std::string> folder_role(const ListEntry& entry);

// The user-facing name of a folder.
std::string folder_display_name(std::string_view role, std::string_view raw_name);

// IMAP modified UTF-7 to UTF-8; none when a run holds a character outside its alphabet.
std::optional<std::string> decode_modified_utf7(std::string_view text);

} // namespace vantrel::mail
