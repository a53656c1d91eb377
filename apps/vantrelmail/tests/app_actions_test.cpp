// Acting on the shown message: reply, forward, the action bar and its Move to menu, and local
// changes that fail.
#include "app/mail_app.hpp"
#include "support/mail_app_fixture.hpp"
#include "support/mail_window.hpp"
#include "support/private_temp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>

#include <fmt/format.h>

using namespace vantrel::mail;
using vantrel::gui::Key;
using vantrel::gui::Modifiers;
using vantrel::test::MailFixture;
using vantrel::test::MailWindow;
using vantrel::test::PrivateTemp;
using vantrel::test::read_file;
using vantrel::test::test_account;
using vantrel::test::write_file;

namespace {

const std::string plans_raw =
    "From: Ann <ann@example.com>\r\n"
    "To: A@Example.com, Bob <bob@example.com>\r\n"
    "Cc: Carol <carol@example.com>, a@example.com\r\n"
    "Subject: Plans\r\n"
    "Message-ID: <m1@example.com>\r\n"
    "References: <r0@example.com>\r\n"
    "Date: Tue, 07 Mar 2023 14:05:00 +0000\r\n"
    "\r\n"
    "Hello\r\nSee you\r\n";

// Acts on MailApp directly, without a window. SetUp stores the account, the test then adds its
// messages and calls open_app, in that order, since the list is read on opening.
class Actions : public ::testing::Test {
protected:
    MailFixture f;
    std::optional<MailApp> app;

    std::size_t worker = 0; // the fake worker of the app opened last

    void open_app() {
        // The new app is made before emplace destroys the earlier one, so for a moment both exist
        // on the same fixture. Tests with a table of cases open an app for each of them.
        app.emplace(f.create());
        app->reload_list_if_dirty();
        // Each app opened starts another fake worker for the account, so the newest is the last in
        // the list.
        worker = f.workers->started.size() - 1;
        (void)f.workers->drain(worker); // the start-up check
    }
    void SetUp() override { f.add_account(test_account("a", "a@example.com"), "secret"); }
};

TEST_F(Actions, ReplyAndReplyAllAnswerTheShownMessage) {
    const auto id = f.add_raw_message("a", "INBOX", 1, plans_raw);
    open_app();
    app->reply(false);
    EXPECT_TRUE(app->composes.empty()) << "nothing shown, nothing to answer";

    app->select_message(id);
    app->reply(false);
    app->reply(true);
    ASSERT_EQ(app->composes.size(), 2u);
    const auto& plain = app->composes[0];
    const auto& all = app->composes[1];
    EXPECT_EQ(plain.from, "a");
    EXPECT_EQ(plain.to, "\"Ann\" <ann@example.com>");
    EXPECT_EQ(plain.cc, "");
    EXPECT_EQ(plain.subject, "Re: Plans");
    EXPECT_EQ(plain.in_reply_to, "<m1@example.com>");
    // The answered message's own References followed by its Message-ID: r0, then m1.
    EXPECT_EQ(plain.references, "<r0@example.com> <m1@example.com>");
    EXPECT_TRUE(plain.body.starts_with("\n\nOn ")) << plain.body;
    // The CRLF line ends of the mail become plain LF, and each line gets its own quote mark.
    EXPECT_TRUE(plain.body.ends_with(", Ann wrote:\n> Hello\n> See you\n")) << plain.body;
    // Reply-all puts the sender and the other To recipients in To, and keeps Cc for Cc: Ann and
    // Bob, then Carol. Both spellings of the account's address are gone.
    EXPECT_EQ(all.to, "\"Ann\" <ann@example.com>, \"Bob\" <bob@example.com>");
    EXPECT_EQ(all.cc, "\"Carol\" <carol@example.com>");
    EXPECT_NE(plain.id, all.id);
    EXPECT_TRUE(plain.open && !plain.sending && !plain.error);
}

TEST_F(Actions, ReplyToAMessageNotDownloadedQuotesItsSnippet) {
    const auto id = f.add_message("a", 1, "Lunch", "", true);
    // Written straight into the table before the app opens; without a WHERE it changes each row,
    // and there is just one.
    ASSERT_TRUE(f.open_store().store.db().exec("UPDATE messages SET snippet = 'Pizza at noon?'"));
    open_app();
    app->select_message(id);
    app->reply(true);
    ASSERT_EQ(app->composes.size(), 1u);
    EXPECT_EQ(app->composes[0].to, "\"Ada Byron\" <ada@example.com>");
    EXPECT_EQ(app->composes[0].cc, "");
    EXPECT_TRUE(app->composes[0].body.ends_with("Ada Byron wrote:\n> Pizza at noon?\n")) << app->composes[0].body;
    EXPECT_FALSE(app->composes[0].in_reply_to.has_value());

    app->forward();
    ASSERT_EQ(app->composes.size(), 2u);
    EXPECT_TRUE(app->composes[1].attachments.empty());
    EXPECT_TRUE(app->composes[1].body.ends_with("\n\nPizza at noon?")) << app->composes[1].body;
}

TEST_F(Actions, ForwardSavesTheAttachmentsInAPrivateFolderWithoutFollowingLinks) {
    PrivateTemp temp(f.dir / "runtime");
    // Two attachments share a name, and the third holds a colon and a question mark, which become
    // underscores: a:b?.txt is saved as a_b_.txt.
    const auto id = f.add_raw_message("a", "INBOX", 1,
                                      vantrel::test::message_with_attachments("Files", {{"same.txt", "first"},
                                                                 {"same.txt", "second"},
                                                                 {"a:b?.txt", "third"}}));
    // Something already waits under the name: a link to a file of the user's elsewhere.
    const auto folder = temp.path() / fmt::format("vantrelmail-fwd-{}", id);
    // The folder exists before the forward, with the owner-only mode, so it is used as found and
    // the link inside it is what gets tested.
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    write_file(f.dir / "precious.txt", "keep me");
    std::filesystem::create_symlink(f.dir / "precious.txt", folder / "same.txt");

    open_app();
    app->select_message(id);
    ASSERT_EQ(app->reading->attachments.size(), 3u);
    app->forward();
    ASSERT_EQ(app->composes.size(), 1u);
    const auto& window = app->composes[0];
    EXPECT_EQ(window.subject, "Fwd: Files");
    EXPECT_EQ(window.to, "");
    EXPECT_FALSE(window.in_reply_to.has_value());
    ASSERT_EQ(window.attachments.size(), 3u);
    // The planted link is replaced by a regular file; writing through it would have put "first"
    // into precious.txt.
    EXPECT_EQ(window.attachments[0], folder / "same.txt");
    // Two attachments of one name both go out: written under one name, the first would be lost.
    EXPECT_EQ(window.attachments[1], folder / "same (2).txt");
    EXPECT_EQ(window.attachments[2], folder / "a_b_.txt");
    EXPECT_EQ(read_file(folder / "same.txt"), "first");
    EXPECT_EQ(read_file(folder / "same (2).txt"), "second");
    EXPECT_EQ(read_file(folder / "a_b_.txt"), "third");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "same.txt"));
    EXPECT_EQ(read_file(f.dir / "precious.txt"), "keep me");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Actions, ForwardAttachesNothingWhenItsFolderIsAPlantedLink) {
    PrivateTemp temp(f.dir / "runtime");
    const auto id = f.add_raw_message("a", "INBOX", 1, vantrel::test::message_with_attachments("Files", {{"one.txt", "1"}}));
    // The target is a real folder with mode 0700, so its permissions give no reason to refuse it
    // and the link itself must be what is noticed.
    std::filesystem::create_directory(f.dir / "elsewhere");
    ::chmod((f.dir / "elsewhere").c_str(), 0700);
    std::filesystem::create_directory_symlink(f.dir / "elsewhere",
                                              temp.path() / fmt::format("vantrelmail-fwd-{}", id));
    open_app();
    app->select_message(id);
    app->forward();
    ASSERT_EQ(app->composes.size(), 1u);
    EXPECT_TRUE(app->composes[0].attachments.empty());
    EXPECT_TRUE(std::filesystem::is_empty(f.dir / "elsewhere"));
}

TEST_F(Actions, EachButtonRunsItsOperation) {
    // No folder has a junk role here, so Spam has nowhere to move the message and must fail with a
    // status.
    f.set_folders("a", {{"INBOX", "inbox"}, {"Archive", "archive"}, {"Trash", "trash"}});
    struct Case {
        MessageAction action;
        // Compared only for a message that stays; for the moved and trashed rows there is no
        // stored row left to read.
        bool seen_after, flagged_after;
        std::optional<std::string> moved_to; // none: the message stays
        bool trashed;
        const char* status;
    } cases[] = {
        {MessageAction::ToggleSeen, false, false, std::nullopt, false, nullptr},
        {MessageAction::ToggleFlagged, true, true, std::nullopt, false, nullptr},
        {MessageAction::Archive, true, false, "Archive", false, nullptr},
        {MessageAction::Spam, true, false, std::nullopt, false, "This account has no junk folder."},
        {MessageAction::Delete, true, false, std::nullopt, true, nullptr},
    };
    // Messages that stay remain in the store for later cases, so each case takes a new UID in
    // INBOX.
    std::uint32_t uid = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        const auto id = f.add_message("a", uid, "Case", "body");
        open_app();
        app->select_message(id);
        // Selecting marks the message read, so ToggleSeen makes it unread. That is why seen_after
        // is false in the first row alone.
        ASSERT_TRUE(app->reading->summary.seen);
        (void)f.workers->drain(worker);
        app->act(c.action);
        // What selecting sent was drained just before, so this holds the commands of the action
        // alone.
        auto sent = f.workers->drain(worker);
        // Read through a store opened afresh, so the change must have reached the database and not
        // just the app's copy.
        auto stored = f.open_store().store.message(id);
        if (c.moved_to || c.trashed) {
            // The local row goes at once, before the server has moved the message; the Move
            // command carries folder and UID, so it still names the message without the row.
            EXPECT_FALSE(stored.has_value());
            ASSERT_EQ(sent.size(), 1u);
            if (c.moved_to) {
                ASSERT_TRUE(std::holds_alternative<command::Move>(sent[0]));
                EXPECT_EQ(std::get<command::Move>(sent[0]).to, *c.moved_to);
                EXPECT_EQ(std::get<command::Move>(sent[0]).items, (std::vector<MessageRef>{{"INBOX", uid}}));
            } else {
                EXPECT_TRUE(std::holds_alternative<command::Trash>(sent[0]));
            }
        } else {
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->seen, c.seen_after);
            EXPECT_EQ(stored->flagged, c.flagged_after);
            EXPECT_EQ(app->reading->summary, *stored) << "the pane shows the change at once";
            if (!c.status) {
                ASSERT_EQ(sent.size(), 1u);
                const auto& flags = std::get<command::SetFlags>(sent[0]);
                EXPECT_EQ(flags.flag, c.action == MessageAction::ToggleSeen ? MessageFlag::Seen : MessageFlag::Flagged);
                EXPECT_EQ(flags.value, c.action == MessageAction::ToggleSeen ? c.seen_after : c.flagged_after);
            } else {
                // The action failed before anything changed, so no command may go out to the
                // worker.
                EXPECT_TRUE(sent.empty());
            }
        }
        if (c.status) {
            ASSERT_TRUE(app->status.has_value());
            EXPECT_EQ(app->status->text, c.status);
            EXPECT_TRUE(app->status->is_error);
        }
        ++uid;
    }
}

TEST_F(Actions, FoldersAndUnreadCountsAreReadWithTheRows) {
    f.set_folders("a", {{"INBOX", "inbox"}, {"Projects", ""}, {"[Gmail]/All Mail", "all"}});
    const auto id = f.add_message("a", 1, "One", "x");
    f.add_message("a", 2, "Two", "y");
    open_app();
    EXPECT_EQ(app->all_inboxes_unread, 2);
    // Projects is given before All Mail but expected after it: folders with a role come first.
    // Sorting by name alone would differ, as P precedes the bracket in ASCII.
    EXPECT_EQ(app->folders_of("a"), (std::vector<FolderEntry>{{"INBOX", "inbox", 2},
                                                              {"[Gmail]/All Mail", "all", 0},
                                                              {"Projects", "", 0}}));
    EXPECT_TRUE(app->folders_of("nobody").empty());
    app->select_message(id); // marks it read; the counts follow with the next reload
    EXPECT_EQ(app->all_inboxes_unread, 2);
    app->reload_list_if_dirty();
    EXPECT_EQ(app->all_inboxes_unread, 1);
    EXPECT_EQ(app->folders_of("a").front().unread, 1);
}

TEST_F(Actions, LocalChangesThatFailAreShownNotDropped) {
    // The triggers make SQLite refuse one kind of statement with a known text, so a failing write
    // needs no damaged disk. Triggers don't fire on SELECT, so the case that reads the folders
    // renames their table instead.
    struct Case {
        const char* what;
        const char* sql;
        std::function<void(MailApp&)> act;
        const char* status_start;
    } cases[] = {
        {"flag", "CREATE TRIGGER refuse BEFORE UPDATE ON messages BEGIN SELECT RAISE(ABORT, 'disk is busy'); END",
         [](MailApp& a) { a.act(MessageAction::ToggleFlagged); }, "Couldn't change the message: "},
        {"delete", "CREATE TRIGGER refuse BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, 'disk is busy'); END",
         [](MailApp& a) { a.delete_selected(); }, "Couldn't delete the message: "},
        {"move", "CREATE TRIGGER refuse BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, 'disk is busy'); END",
         [](MailApp& a) { a.move_message(a.reading->summary, "Sent"); }, "Couldn't move the message: "},
        {"remove account",
         "CREATE TRIGGER refuse BEFORE DELETE ON accounts BEGIN SELECT RAISE(ABORT, 'disk is busy'); END",
         [](MailApp& a) { a.remove_account("a"); }, "Couldn't remove the account's mail from this computer: "},
        {"folders", "ALTER TABLE folders RENAME TO folders_gone",
         [](MailApp& a) {
             // Marked dirty by hand, or the reload would return without touching the renamed
             // table.
             a.list_dirty = true;
             a.reload_list_if_dirty();
         },
         "Couldn't read the folders of a@example.com: "},
    };
    std::uint32_t uid = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = f.add_message("a", uid++, "Case", "body");
        open_app();
        app->select_message(id);
        app->status.reset();
        // Must come after select_message: selecting updates the row to mark it read, which the
        // trigger on UPDATE would already refuse.
        ASSERT_TRUE(app->store.db().exec(c.sql));
        c.act(*app);
        ASSERT_TRUE(app->status.has_value());
        EXPECT_TRUE(app->status->text.starts_with(c.status_start)) << app->status->text;
        EXPECT_TRUE(app->status->is_error);
        // A trigger's text is set by the case and must appear in the status; for the renamed table
        // the wording is SQLite's, so just the start is checked.
        if (std::string_view(c.sql).starts_with("CREATE")) {
            EXPECT_NE(app->status->text.find("disk is busy"), std::string::npos) << app->status->text;
            // Undone within the loop, as the cases share one database: a trigger left behind would
            // block later work on the table and the next CREATE TRIGGER of the same name.
            ASSERT_TRUE(app->store.db().exec("DROP TRIGGER refuse"));
        } else {
            ASSERT_TRUE(app->store.db().exec("ALTER TABLE folders_gone RENAME TO folders"));
        }
        if (!app->account_by_id("a")) {
            f.add_account(test_account("a", "a@example.com"), "secret");
        }
    }
}

TEST_F(MailWindow, ActionBarLabelsFollowTheMessageFlags) {
    const std::size_t worker = 0;
    f.add_account(test_account("a", "a@example.com"), "secret");
    const auto id = f.add_message("a", 1, "Quarterly report", "numbers");
    start();
    EXPECT_FALSE(shown("↩ Reply")) << "no bar without a shown message";
    ASSERT_TRUE(harness->click("Quarterly report"));
    harness->frames(1);
    for (const char* label : {"↩ Reply", "↩↩ Reply all", "↪ Forward", "🗄 Archive", "🗑 Delete", "Mark unread",
                              "⚑ Flag", "📁 Move to", "⚠ Spam"})
        EXPECT_TRUE(shown(label)) << label;
    (void)f.workers->drain(worker);

    // Opening the message marked it read, so the button offers the opposite. The label names what
    // a click will do, not the present state.
    ASSERT_TRUE(harness->click("Mark unread"));
    harness->frames(1);
    EXPECT_TRUE(shown("Mark read"));
    EXPECT_FALSE(f.open_store().store.message(id)->seen);
    EXPECT_TRUE(shown("📥  All inboxes    1")) << "the count follows";
    ASSERT_TRUE(harness->click("Mark read"));
    harness->frames(1);
    EXPECT_TRUE(shown("Mark unread"));
    EXPECT_TRUE(f.open_store().store.message(id)->seen);

    ASSERT_TRUE(harness->click("⚑ Flag"));
    harness->frames(1);
    EXPECT_TRUE(shown("⚑ Unflag"));
    EXPECT_TRUE(f.open_store().store.message(id)->flagged);
    // The queue was emptied after the message was opened, so three commands remain, in click
    // order: unread (false), read (true), flagged (true).
    auto sent = f.workers->drain(worker);
    ASSERT_EQ(sent.size(), 3u);
    const bool values[] = {false, true, true};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(std::get<command::SetFlags>(sent[i]).value, values[i]) << i;
}

TEST_F(MailWindow, MoveToListsTheOtherFoldersAndMovesThere) {
    const std::size_t worker = 0;
    f.add_account(test_account("a", "a@example.com"), "secret");
    // Of these six the menu offers two. INBOX is where the message already is, and the folders
    // with the all, starred and important roles are left out as targets.
    f.set_folders("a", {{"INBOX", "inbox"},
                        {"Sent", "sent"},
                        {"[Gmail]/All Mail", "all"},
                        {"[Gmail]/Starred", "starred"},
                        {"[Gmail]/Important", "important"},
                        {"Projects", ""}});
    const auto id = f.add_message("a", 1, "Quarterly report", "numbers");
    start();
    ASSERT_TRUE(harness->click("Quarterly report"));
    harness->frames(1);
    ASSERT_TRUE(harness->click("📁 Move to"));
    harness->frames(1);
    // Items of popup windows alone are gathered, so that labels in the main window don't mix into
    // the list.
    std::vector<std::string> listed;
    for (const auto& item : harness->items())
        if (item.window.starts_with("##Popup")) listed.push_back(item.label);
    EXPECT_EQ(listed, (std::vector<std::string>{"Sent", "Projects"}));
    (void)f.workers->drain(worker);
    ASSERT_TRUE(harness->click("Projects"));
    harness->frames(1);
    EXPECT_FALSE(shown("Projects")) << "the menu closed";
    auto sent = f.workers->drain(worker);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<command::Move>(sent[0]).to, "Projects");
    EXPECT_FALSE(f.open_store().store.message(id).has_value());
    EXPECT_TRUE(shown("Select a message to read it."));
}

TEST_F(MailWindow, ArchiveWithoutAnArchiveFolderSaysSo) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    const auto id = f.add_message("a", 1, "Quarterly report", "numbers");
    start();
    ASSERT_TRUE(harness->click("Quarterly report"));
    harness->frames(1);
    // The account was given no folder list, so the button is there but finds no target.
    ASSERT_TRUE(harness->click("🗄 Archive"));
    harness->frames(1);
    EXPECT_TRUE(shown("This account has no archive folder."));
    EXPECT_TRUE(f.open_store().store.message(id).has_value());
    EXPECT_TRUE(shown("↩ Reply")) << "the message stays shown";
}

TEST_F(MailWindow, ANarrowPanelWrapsTheBarInsteadOfCuttingIt) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_message("a", 1, "Quarterly report", "numbers");
    // The same bar is laid out twice: 2400 leaves room for one row, 1000 doesn't.
    for (const float width : {2400.0f, 1000.0f}) {
        SCOPED_TRACE(width);
        start({width, 800});
        ASSERT_TRUE(harness->click("Quarterly report"));
        harness->frames(1);
        const auto* first = harness->find("↩ Reply");
        const auto* last = harness->find("⚠ Spam");
        ASSERT_TRUE(first && last);
        const float right = width - 22; // the central panel's inner margin
        // The window of the first button limits the check to its panel. At width 1000 the right
        // limit is 978, with half a pixel allowed for rounding.
        for (const auto& item : harness->items()) {
            if (item.window != first->window) continue;
            EXPECT_LE(item.max_x, right + 0.5f) << item.label;
        }
        if (width > 2000) {
            EXPECT_EQ(last->min_y, first->min_y) << "one row when there is room";
        } else {
            EXPECT_GT(last->min_y, first->max_y) << "the last buttons go to another row";
        }
    }
}

TEST_F(MailWindow, ReplyKeysAndButtonsOpenComposeWindows) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_raw_message("a", "INBOX", 1, plans_raw);
    start();
    harness->press_key(Key::R, Modifiers::control());
    EXPECT_TRUE(app().composes.empty()) << "nothing shown yet";
    ASSERT_TRUE(harness->click("Plans"));
    harness->frames(1);
    harness->press_key(Key::R, Modifiers::control());
    ASSERT_EQ(app().composes.size(), 1u);
    EXPECT_EQ(app().composes[0].cc, "");
    // Also while typing in a text field.
    ASSERT_TRUE(harness->click("##search"));
    // The search box has the focus now, so a shortcut that wasn't consumed could end up as text in
    // it.
    harness->press_key(Key::R, Modifiers::ctrl_shift());
    ASSERT_EQ(app().composes.size(), 2u);
    EXPECT_EQ(app().composes[1].cc, "\"Carol\" <carol@example.com>");
    EXPECT_TRUE(app().search_text.empty()) << "the key was taken, not typed";
    harness->frames(1);
    // Emptied, with a frame drawn after it, so the three clicks below fill indices 0 to 2 in click
    // order.
    app().composes.clear();
    harness->frames(1);
    ASSERT_TRUE(harness->click("↩ Reply"));
    ASSERT_TRUE(harness->click("↩↩ Reply all"));
    ASSERT_TRUE(harness->click("↪ Forward"));
    harness->frames(1);
    ASSERT_EQ(app().composes.size(), 3u);
    EXPECT_EQ(app().composes[0].subject, "Re: Plans");
    EXPECT_EQ(app().composes[1].cc, "\"Carol\" <carol@example.com>");
    EXPECT_EQ(app().composes[2].subject, "Fwd: Plans");
}

TEST_F(MailWindow, ALongAccountAddressEndsInAnEllipsisInsideTheFolderPane) {
    const std::string address = "a.very.long.mailbox.name.for.testing@subdomain.example.com";
    f.add_account(test_account("a", address), "secret");
    start();
    // Looked up by its start, since the test doesn't fix where the label is cut.
    const auto* item = first_starting("a.very.long");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->label.ends_with("…")) << item->label;
    EXPECT_LE(item->max_x, 230.0f);
    // The shortened label still works as the heading: the click folds the account, recorded by its
    // id and not by the text shown.
    ASSERT_TRUE(harness->click(item->label));
    harness->frames(1);
    EXPECT_TRUE(app().collapsed.contains("a"));
}

} // namespace
