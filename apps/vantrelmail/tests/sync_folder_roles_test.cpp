/*
 * Checks the pure functions that turn a server's LIST answer into the folders the program stores
 * and shows, with tables and no server. A list entry first gets a role, the role and raw name then
 * give the displayed name, and the list as a whole is filtered and completed with an inbox. In a
 * role, no value means that the folder can't be selected, while an empty string means an ordinary
 * folder.
 */
#include "sync/folder_roles.hpp"
#include "sync/sync_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel::mail {
namespace {

// Attributes are compared without regard to case and by substring, so \XSentish still counts as
// sent. Without a telling attribute the last part of the name decides: "INBOX.Sent Items" is sent,
// but "Archive/2023" is ordinary because its leaf is "2023". \Noselect wins even over the name
// INBOX.
TEST(FolderRole, AttributesAndLeafNames) {
    struct Case {
        std::vector<std::string> attrs;
        std::string name;
        std::optional<std::string> role;
    } cases[] = {
        {{"\\HasChildren"}, "INBOX", "inbox"},
        {{}, "Inbox", "inbox"},
        {{}, "inbox", "inbox"},
        {{"\\Noselect"}, "INBOX", std::nullopt},
        {{"\\NOSELECT"}, "[Gmail]", std::nullopt},
        {{"\\Sent"}, "[Gmail]/Sent Mail", "sent"},
        {{"\\sent"}, "Gesendet", "sent"},
        {{"\\XSentish"}, "Outbox", "sent"},
        {{}, "INBOX.Sent Items", "sent"},
        {{}, "Sent Messages", "sent"},
        {{}, "Drafts", "drafts"},
        {{}, "INBOX/Draft", "drafts"},
        {{}, "Deleted Items", "trash"},
        {{}, "Bin", "trash"},
        {{"\\Junk"}, "Bulk", "junk"},
        {{}, "Junk E-mail", "junk"},
        {{}, "spam", "junk"},
        {{}, "Archive", "archive"},
        {{}, "Archive/2023", ""},
        {{"\\All"}, "[Gmail]/All Mail", "all"},
        {{"\\Flagged"}, "[Gmail]/Starred", "starred"},
        {{}, "[Gmail]/Important", "important"},
        {{}, "Starred", "starred"},
        {{}, "Projects", ""},
        {{"\\Trash", "\\Junk"}, "Weird", "trash"},
    };
    for (const auto& c : cases) {
        ListEntry e{c.attrs, "/", c.name};
        EXPECT_EQ(folder_role(e), c.role) << c.name;
    }
}

// Main roles have fixed names whatever the raw name says; otherwise leading "INBOX." or "[Gmail]/"
// prefixes go, repeatedly and in that exact case. In modified UTF-7, &2D3eAA- holds the surrogate
// pair D83D DE00 and gives one emoji, &2D0- holds D83D alone and gives U+FFFD, and a sequence with
// an invalid character stays as written.
TEST(FolderDisplayName, RolesPrefixesAndModifiedUtf7) {
    struct Case {
        std::string role, raw, shown;
    } cases[] = {
        {"junk", "INBOX.Spam-ish", "Spam"},
        {"sent", "[Gmail]/Sent Mail", "Sent"},
        {"inbox", "INBOX", "Inbox"},
        {"trash", "Deleted", "Trash"},
        {"drafts", "x", "Drafts"},
        {"archive", "y", "Archive"},
        {"", "INBOX/Receipts", "Receipts"},
        {"", "INBOX.INBOX.Projects", "Projects"},
        {"all", "[Gmail]/[Gmail]/All Mail", "All Mail"},
        {"", "Entw&APw-rfe", "Entwürfe"},
        {"", "A&-B", "A&B"},
        {"", "Tom & Jerry", "Tom & Jerry"},
        {"", "INBOX.a&Jjo!-b", "a&Jjo!-b"},
        {"", "&2D0-", "\xEF\xBF\xBD"},
        {"", "&2D3eAA-", "\xF0\x9F\x98\x80"},
        {"", "&ZeVnLIqe-", "日本語"},
        {"", "inbox.Lower", "inbox.Lower"},
    };
    for (const auto& c : cases) EXPECT_EQ(folder_display_name(c.role, c.raw), c.shown) << c.raw;
}

// A missing separator becomes "/", and an INBOX that is absent or unselectable is replaced by a
// synthetic one.
TEST(FolderList, SkipsUnselectableAndAddsAnInbox) {
    struct Case {
        const char* name;
        std::vector<ListEntry> entries;
        std::vector<Folder> want;
    } cases[] = {
        {"inbox listed", {{{"\\HasChildren"}, ".", "INBOX"}, {{}, std::nullopt, "Work"}},
         {{"INBOX", "inbox", "."}, {"Work", "", "/"}}},
        {"inbox only as \\Noselect", {{{"\\Noselect"}, "/", "INBOX"}, {{"\\Sent"}, "/", "Sent"}},
         {{"INBOX", "inbox", "/"}, {"Sent", "sent", "/"}}},
        {"a name with a line break is left out", {{{}, "/", "INBOX"}, {{}, "/", "Bad\r\nName"}},
         {{"INBOX", "inbox", "/"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(folders_from_list(c.entries), c.want) << c.name;

    // Only the inbox role is moved ahead. "A" stays before "B" although "B" is sent, which needs
    // both the stable sort and a comparison that treats the two as equal.
    std::vector<Folder> order{{"A", "", "/"}, {"INBOX", "inbox", "/"}, {"B", "sent", "/"}, {"Inbox2", "inbox", "/"}};
    std::stable_sort(order.begin(), order.end(), inbox_first);
    std::vector<std::string> names;
    for (const auto& f : order) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"INBOX", "Inbox2", "A", "B"}));
}

} // namespace
} // namespace vantrel::mail
