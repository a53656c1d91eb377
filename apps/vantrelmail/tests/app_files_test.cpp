// Files in the mail window: attachments opened and saved, message files in the viewer, drops.
#include "app/desktop.hpp"
#include "app/mail_app.hpp"
#include "support/mail_app_fixture.hpp"
#include "support/mail_window.hpp"
#include "support/private_temp.hpp"

#include <vantrel/test/process.hpp>
#include <vantrel/test/scoped_env.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

using namespace vantrel::mail;
using vantrel::test::MailFixture;
using vantrel::test::MailWindow;
using vantrel::test::message_with_attachments;
using vantrel::test::PrivateTemp;
using vantrel::test::read_file;
using vantrel::test::test_account;
using vantrel::test::write_file;
using vantrel::gui::Key;

namespace {

// The desktop as the tests see it: what was opened, what the save dialog was asked and answers.
struct FakeDesktop {
    std::vector<std::string> opened;
    // A default-constructed std::expected<void, ...> holds success, so opening works unless a test
    // puts an error here.
    std::expected<void, std::string> open_result;
    std::vector<std::string> suggested;
    // Three outcomes fit in this one value: a path means the user chose a place, an empty optional
    // means the dialog was cancelled, and an error string means no dialog could be shown. The
    // default is a cancelled dialog, so a test that expects a saved file has to set an answer
    // first.
    std::expected<std::optional<std::filesystem::path>, std::string> answer = std::optional<std::filesystem::path>();

    // Both hooks capture this object by pointer, so it must stay at the same address and outlive
    // every call the app makes through them. They read the result fields at the time of the call,
    // which lets a test change an answer after installing.
    void install(MailApp& app) {
        app.opener = [this](const std::string& target) {
            opened.push_back(target);
            return open_result;
        };
        app.save_dialog = [this](const std::string& name) {
            suggested.push_back(name);
            return answer;
        };
    }
};

// Drives a MailApp directly, with no window and no frames, so each call has its full effect before
// the next line. The fixture f is declared before the app made from it and is therefore destroyed
// after it.
class Files : public ::testing::Test {
protected:
    MailFixture f;
    std::optional<MailApp> app;
    FakeDesktop desktop;
    std::int64_t id = 0;

    void SetUp() override {
        f.add_account(test_account("a", "a@example.com"), "secret");
        // The two names cover two kinds of clean-up: one has characters that get replaced in the
        // file name, the other has nothing usable in it and gets a new name altogether.
        id = f.add_raw_message("a", "INBOX", 1,
                               message_with_attachments("Report", {{"q1:report?.txt", "numbers"}, {"...", "dots"}}));
        app.emplace(f.create());
        desktop.install(*app);
        app->reload_list_if_dirty();
        // Tests below dereference app->reading without checking it first, so the message has to be
        // stored, listed and selected here.
        app->select_message(id);
    }
    // No status reads as an empty string, so a comparison never dereferences an empty optional.
    // Tests that must tell "no status" from "empty text" check app->status itself.
    std::string status() const { return app->status ? app->status->text : std::string(); }
};

TEST_F(Files, OpenWritesTheAttachmentPrivatelyAndHandsItToTheOpenerEachTime) {
    PrivateTemp temp(f.dir / "runtime");
    ASSERT_EQ(app->reading->attachments.size(), 2u);
    const auto& first = app->reading->attachments[0];
    const auto& dots = app->reading->attachments[1];
    // The second argument picks the action: true writes the file to the private folder and opens
    // it, false asks where to save it.
    app->open_attachment(first.index, true);
    const auto folder = temp.path() / "vantrelmail-open";
    // The colon and the question mark each become an underscore: "q1:report?.txt" is written as
    // "q1_report_.txt".
    ASSERT_EQ(desktop.opened, (std::vector<std::string>{(folder / "q1_report_.txt").string()}));
    EXPECT_EQ(read_file(folder / "q1_report_.txt"), "numbers");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. What is left must be exactly
    // 0700, so only the owner can list or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Again: written and opened again.
    write_file(folder / "q1_report_.txt", "changed meanwhile");
    app->open_attachment(first.index, true);
    EXPECT_EQ(desktop.opened.size(), 2u);
    // The altered text is gone, so an existing copy is overwritten from the stored message and not
    // reused.
    EXPECT_EQ(read_file(folder / "q1_report_.txt"), "numbers");

    // A name of dots only: the parser already named it by its number.
    app->open_attachment(dots.index, true);
    EXPECT_EQ(desktop.opened.back(), (folder / "attachment-2").string());
    EXPECT_FALSE(app->status.has_value());

    // No such attachment: nothing at all.
    app->open_attachment(99, true);
    // Still three: two openings of the first attachment and one of the second. An unknown index is
    // ignored without a call to the opener.
    EXPECT_EQ(desktop.opened.size(), 3u);
}

TEST_F(Files, AnOpenerThatCannotStartIsReported) {
    PrivateTemp temp(f.dir / "runtime");
    desktop.open_result = std::unexpected(std::string("no program to open files with (xdg-open isn't installed)"));
    app->open_attachment(app->reading->attachments[0].index, true);
    // The opener's own error text follows the prefix unchanged. The name shown is the one from the
    // message, with its colon and question mark, not the cleaned file name.
    EXPECT_EQ(status(), "Couldn't open q1:report?.txt: no program to open files with (xdg-open isn't installed)");
    EXPECT_TRUE(app->status->is_error);
}

TEST_F(Files, OpenRefusesAPlantedFolderLink) {
    PrivateTemp temp(f.dir / "runtime");
    // The folder behind the link is a real one with mode 0700, so its permissions give no reason
    // to refuse it. The refusal can only come from the path being a link.
    std::filesystem::create_directory(f.dir / "elsewhere");
    ::chmod((f.dir / "elsewhere").c_str(), 0700);
    std::filesystem::create_directory_symlink(f.dir / "elsewhere", temp.path() / "vantrelmail-open");
    app->open_attachment(app->reading->attachments[0].index, true);
    EXPECT_TRUE(desktop.opened.empty());
    // The text says "save" although the user asked to open: writing comes before opening, and it
    // is the write step that stops here.
    EXPECT_TRUE(status().starts_with("Couldn't save q1:report?.txt: ")) << status();
    EXPECT_TRUE(std::filesystem::is_empty(f.dir / "elsewhere"));
}

// Runs the save path once for each kind of dialog answer. The path that works and the one in a
// missing folder differ only in the folder, so the failure comes from the write and not from the
// dialog.
TEST_F(Files, SaveAsksWhereAndReportsWhatHappened) {
    const auto index = app->reading->attachments[0].index;
    struct Case {
        const char* what;
        std::expected<std::optional<std::filesystem::path>, std::string> answer;
        const char* status_start; // empty: no status
        bool written;
    } cases[] = {
        {"cancelled", std::optional<std::filesystem::path>(), "", false},
        {"chosen", std::optional<std::filesystem::path>(f.dir / "saved.txt"), "Saved ", true},
        {"folder missing", std::optional<std::filesystem::path>(f.dir / "missing" / "saved.txt"),
         "Couldn't save q1:report?.txt: No such file or directory", false},
        {"no dialog", std::unexpected(std::string("no file dialog could be shown (zenity: not found)")),
         "Couldn't save q1:report?.txt: no file dialog could be shown (zenity: not found)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only one case writes this file, but without the removal its copy would still be there
        // for the cases after it and their exists check would fail.
        std::filesystem::remove(f.dir / "saved.txt");
        // Without the reset, a case that sets no status would still show the text of the case
        // before.
        app->status.reset();
        desktop.answer = c.answer;
        app->open_attachment(index, false);
        // The suggestion is recorded before the answer is returned, so it is there even when the
        // dialog is cancelled or fails. It is the cleaned name, not the one from the message.
        EXPECT_EQ(desktop.suggested.back(), "q1_report_.txt");
        EXPECT_TRUE(status().starts_with(c.status_start)) << status();
        // Every string starts with an empty prefix, so the check above proves nothing for the
        // cancelled case. Here the status must be really absent.
        if (*c.status_start == 0) {
            EXPECT_FALSE(app->status.has_value());
        }
        EXPECT_EQ(std::filesystem::exists(f.dir / "saved.txt"), c.written);
        if (c.written) {
            EXPECT_EQ(status(), fmt::format("Saved {}", (f.dir / "saved.txt").string()));
            EXPECT_FALSE(app->status->is_error);
            EXPECT_EQ(read_file(f.dir / "saved.txt"), "numbers");
        }
    }
    // Saving does not open the file afterwards, whatever the dialog answered.
    EXPECT_TRUE(desktop.opened.empty());
}

TEST_F(Files, MessageFilesOpenInTheViewerOrSayWhyNot) {
    const auto eml = f.dir / "Letter.EML";
    write_file(eml, message_with_attachments("From disk", {{"notes.txt", "inside"}}));
    app->open_eml(eml);
    ASSERT_TRUE(app->eml.has_value());
    EXPECT_EQ(app->eml->path, eml);
    EXPECT_EQ(app->eml->message.subject, "From disk");
    ASSERT_EQ(app->eml->message.attachments.size(), 1u);

    desktop.answer = std::optional<std::filesystem::path>(f.dir / "notes-saved.txt");
    // SetUp left the message "Report" selected with attachments of its own. The suggestion
    // "notes.txt" shows that this call takes the attachment from the viewer's message and not from
    // the selected one.
    app->save_eml_attachment(app->eml->message.attachments[0].index);
    EXPECT_EQ(desktop.suggested.back(), "notes.txt");
    EXPECT_EQ(read_file(f.dir / "notes-saved.txt"), "inside");

    // Unreadable: the viewer keeps what it shows.
    app->open_eml(f.dir / "missing.eml");
    EXPECT_EQ(status(), fmt::format("Couldn't open {}: No such file or directory (os error 2)",
                                    (f.dir / "missing.eml").string()));
    EXPECT_EQ(app->eml->path, eml);
    // A folder exists but cannot be read as a message file, so it must end in the same kind of
    // error as a missing path.
    app->open_eml(f.dir.path());
    EXPECT_TRUE(status().starts_with("Couldn't open ")) << status();

    // Not a message at all: it opens, empty.
    write_file(f.dir / "junk.eml", std::string("\0\x01\x02", 3));
    app->open_eml(f.dir / "junk.eml");
    EXPECT_EQ(app->eml->path, f.dir / "junk.eml");
    EXPECT_TRUE(app->eml->message.subject.empty());
}

TEST_F(Files, DroppedFilesGoToTheViewerAndTheLastOpenComposeWindow) {
    write_file(f.dir / "letter.eml", "Subject: Dropped\r\n\r\nHi\r\n");
    write_file(f.dir / "a.pdf", "%PDF");
    write_file(f.dir / "b.txt", "b");
    app->new_compose();
    app->new_compose();
    // The list mixes kinds on purpose. The message file goes to the viewer, the empty path is
    // skipped, and the other two are attached in the order they were dropped.
    app->take_dropped_files({f.dir / "a.pdf", f.dir / "letter.eml", std::filesystem::path(), f.dir / "b.txt"});
    ASSERT_TRUE(app->eml.has_value());
    EXPECT_EQ(app->eml->message.subject, "Dropped");
    // New compose windows go to the end of the list, so index 1 is the one opened last and index 0
    // must stay untouched.
    EXPECT_TRUE(app->composes[0].attachments.empty());
    EXPECT_EQ(app->composes[1].attachments, (std::vector<std::filesystem::path>{f.dir / "a.pdf", f.dir / "b.txt"}));

    // The last window is closed but still sending: it is not the one to attach to.
    app->composes[1].open = false;
    app->composes[1].sending = true;
    app->take_dropped_files({f.dir / "b.txt"});
    // The choice depends on the open flag as well as the position: the search passes over the
    // closed last entry and settles on index 0.
    EXPECT_EQ(app->composes[0].attachments, (std::vector<std::filesystem::path>{f.dir / "b.txt"}));
    EXPECT_EQ(app->composes[1].attachments.size(), 2u);

    // No compose window at all: a new one takes the file.
    app->composes.clear();
    app->take_dropped_files({f.dir / "b.txt"});
    ASSERT_EQ(app->composes.size(), 1u);
    // The new window already has the only account as its sender, just as if the user had opened
    // it.
    EXPECT_EQ(app->composes[0].from, "a");
    EXPECT_EQ(app->composes[0].attachments.size(), 1u);
}

TEST(FilesWithoutAccount, ADroppedDocumentOpensTheSetUpFormAndAttachesNothing) {
    MailFixture f;
    auto app = f.create();
    // With the form cleared first, its presence after the drop can only come from the drop itself.
    app.setup.reset();
    write_file(f.dir / "a.pdf", "%PDF");
    app.take_dropped_files({f.dir / "a.pdf"});
    EXPECT_TRUE(app.setup.has_value());
    EXPECT_TRUE(app.composes.empty());
}

TEST(ShellOpen, StartsTheOpenerFromPathWithTheTargetAsOneArgument) {
    vantrel::test::TempDir dir;
    const auto log = dir / "args";
    // This fake xdg-open logs how many arguments it got and then the first one. A target split at
    // its spaces would raise the count, and one run through a shell would lose its $(y).
    write_file(dir / "xdg-open", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '{}'\n", log.string()), true);
    const std::string target = "/tmp/a file; rm -rf x $(y).pdf";
    {
        // The first PATH entry is a relative one that does not hold the program, so the search
        // must carry on to the second. Neither entry leads to system tools, which is why the
        // script names /bin/sh in full and uses printf, a shell built-in.
        vantrel::test::ScopedEnv path("PATH", "relative:" + dir.path().string());
        ASSERT_TRUE(shell_open(target).has_value());
        // shell_open does not wait for the program it starts, so the log may be missing or half
        // written at first. The check is repeated until the whole text is there.
        EXPECT_TRUE(vantrel::test::eventually(std::chrono::seconds(5),
                                              [&] { return read_file(log) == "1\n" + target + "\n"; }))
            << read_file(log);
    }
    std::filesystem::remove(dir / "xdg-open");
    vantrel::test::ScopedEnv path("PATH", dir.path().string());
    // With the script removed, no PATH entry holds xdg-open. That has to come back as an error
    // from the call itself, since there is no program left to report anything.
    auto missing = shell_open(target);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "no program to open files with (xdg-open isn't installed)");
}

TEST_F(MailWindow, AttachmentChipsOpenAndSave) {
    PrivateTemp temp(f.dir / "runtime");
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_raw_message("a", "INBOX", 1, message_with_attachments("Report", {{"bill.pdf", "%PDF-1.4"}}));
    start();
    FakeDesktop desktop;
    // The hooks go onto the running app, so this has to follow start().
    desktop.install(app());
    ASSERT_TRUE(harness->click("Report"));
    // A click only shows its result once a frame has run, so each click here is followed by one
    // before anything is checked.
    harness->frames(1);
    EXPECT_TRUE(shown("1 attachment"));
    EXPECT_TRUE(shown("📎 bill.pdf"));
    // "%PDF-1.4" is eight characters long.
    EXPECT_TRUE(shown("8 bytes"));
    ASSERT_TRUE(harness->click("Open"));
    harness->frames(1);
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(read_file(desktop.opened[0]), "%PDF-1.4");
    desktop.answer = std::optional<std::filesystem::path>(f.dir / "bill.pdf");
    ASSERT_TRUE(harness->click("Save…"));
    harness->frames(1);
    // Exactly one suggestion in the whole test: the earlier click on Open did not ask the save
    // dialog anything.
    EXPECT_EQ(desktop.suggested, (std::vector<std::string>{"bill.pdf"}));
    EXPECT_TRUE(shown(fmt::format("Saved {}", (f.dir / "bill.pdf").string())));
}

TEST_F(MailWindow, LinksGoToTheDesktopOpener) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_message("a", 1, "Links", "see https://example.com/x).");
    start();
    FakeDesktop desktop;
    desktop.install(app());
    ASSERT_TRUE(harness->click("Links"));
    harness->frames(1);
    // The link is shown with the text that trails it, but the address passed on ends before ")."
    // because the bracket has no partner and the full stop ends the sentence.
    ASSERT_TRUE(harness->click("https://example.com/x)."));
    harness->frames(1);
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{"https://example.com/x"}));
}

TEST_F(MailWindow, TheViewerOpensFromADropAndClosesBackToThePane) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    write_file(f.dir / "saved.eml", message_with_attachments("Saved letter", {{"plan.txt", "steps"}}));
    start();
    FakeDesktop desktop;
    desktop.install(app());
    harness->drop_files({f.dir / "saved.eml"});
    harness->frames(2);
    EXPECT_TRUE(shown(fmt::format("Opened from {}", (f.dir / "saved.eml").string())));
    EXPECT_TRUE(shown("Saved letter"));
    EXPECT_TRUE(shown("Ann  <ann@example.com>"));
    // The recipient has no display name, so nothing stands between the two spaces.
    EXPECT_TRUE(shown("To:  <a@example.com>"));
    EXPECT_FALSE(shown("Downloading the message…"));
    EXPECT_FALSE(shown("↩ Reply")) << "the viewer has no action bar";
    desktop.answer = std::optional<std::filesystem::path>(f.dir / "plan-saved.txt");
    // In the viewer a click on the chip goes straight to the save dialog. The size is that of
    // "steps", five bytes.
    ASSERT_TRUE(harness->click("📎 plan.txt (5 bytes)"));
    harness->frames(1);
    EXPECT_EQ(read_file(f.dir / "plan-saved.txt"), "steps");
    ASSERT_TRUE(harness->click("Close"));
    harness->frames(1);
    EXPECT_FALSE(app().eml.has_value());
    // No message was selected before the drop, so closing the viewer brings back the empty pane's
    // hint.
    EXPECT_TRUE(shown("Select a message to read it."));
}

TEST_F(MailWindow, TheViewerOfAFileDeepInFoldersKeepsItsCloseButtonInReach) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    // Two names of 120 characters make a path far too wide for the window, while each stays under
    // the usual limit of 255 bytes for a single name.
    const auto folder = f.dir / std::string(120, 'd') / std::string(120, 'e');
    std::filesystem::create_directories(folder);
    const auto eml = folder / "letter.eml";
    write_file(eml, "Subject: Deep down\r\n\r\nHi\r\n");
    start({1000, 700});
    harness->drop_files({eml});
    harness->frames(2);
    ASSERT_TRUE(shown("Deep down"));
    const auto* close = item("Close");
    ASSERT_NE(close, nullptr);
    // The button must end at least 22 units before the window's right edge, here at 978 or less.
    EXPECT_LE(close->max_x, 1000.0f - 22) << "inside the central panel";
    const auto* label = first_starting("Opened from ");
    ASSERT_NE(label, nullptr);
    // The button keeps its full place and the path gives way: the label has to end where the
    // button starts, which it manages by being cut short with an ellipsis.
    EXPECT_LE(label->max_x, close->min_x) << label->label;
    EXPECT_TRUE(label->label.ends_with("…")) << label->label;
    ASSERT_TRUE(harness->click("Close"));
    harness->frames(1);
    EXPECT_FALSE(app().eml.has_value());
}

TEST_F(MailWindow, KeysDoNotActOnTheMessageTheViewerCovers) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    const auto id = f.add_message("a", 1, "Quarterly report", "numbers");
    write_file(f.dir / "saved.eml", "Subject: Saved letter\r\n\r\nHi\r\n");
    start();
    ASSERT_TRUE(harness->click("Quarterly report"));
    harness->frames(1);
    (void)f.workers->drain(0);
    harness->drop_files({f.dir / "saved.eml"});
    harness->frames(2);
    ASSERT_TRUE(shown("Saved letter"));
    // Since the covered message stays loaded, a key handler cannot go by app().reading alone to
    // decide whether there is a message to act on. It has to take the open viewer into account
    // too.
    ASSERT_TRUE(app().reading.has_value()) << "still loaded under the viewer";
    harness->press_key(vantrel::gui::Key::Delete);
    harness->press_key(vantrel::gui::Key::R, vantrel::gui::Modifiers::control());
    harness->press_key(vantrel::gui::Key::R, vantrel::gui::Modifiers::ctrl_shift());
    harness->frames(1);
    EXPECT_TRUE(f.open_store().store.message(id).has_value()) << "a message the user cannot see is not deleted";
    // The queue was emptied before the drop, so anything found in it now would be a command sent
    // by one of the three keys.
    EXPECT_TRUE(f.workers->drain(0).empty());
    EXPECT_TRUE(app().composes.empty());
    ASSERT_TRUE(harness->click("Close"));
    harness->frames(1);
    // The same key now deletes, which shows that the earlier silence came from the viewer and not
    // from a key that does nothing.
    harness->press_key(vantrel::gui::Key::Delete);
    harness->frames(1);
    EXPECT_FALSE(f.open_store().store.message(id).has_value()) << "shown again, the key acts on it";
}

TEST_F(MailWindow, ListKeysWaitWhileTheViewerCoversTheList) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    // Sent 100 seconds apart so that the list order is fixed: Newer is above Older, and J moves
    // from the first to the second.
    const auto older = f.add_message("a", 1, "Older", "one", false, 1700000000);
    const auto newer = f.add_message("a", 2, "Newer", "two", false, 1700000100);
    write_file(f.dir / "saved.eml", "Subject: Saved letter\r\n\r\nHi\r\n");
    start();
    ASSERT_TRUE(harness->click("Newer"));
    harness->frames(1);
    (void)f.workers->drain(0);
    harness->drop_files({f.dir / "saved.eml"});
    harness->frames(2);
    ASSERT_TRUE(shown("Saved letter"));
    // Newer is the top row, so J and Down are the keys that would move the selection. K and Up are
    // tried as well because they must not act either.
    for (Key key : {Key::J, Key::Down, Key::K, Key::Up}) {
        harness->press_key(key);
        harness->frames(1);
        EXPECT_EQ(app().selected, newer) << "the selection stays while the viewer covers the pane";
    }
    // Selecting a message marks it read, so a selection that moved and came back would still leave
    // its trace here.
    EXPECT_FALSE(f.open_store().store.message(older)->seen) << "nothing is marked read out of sight";
    EXPECT_TRUE(f.workers->drain(0).empty());
    ASSERT_TRUE(harness->click("Close"));
    harness->frames(1);
    harness->press_key(Key::J);
    harness->frames(1);
    EXPECT_EQ(app().selected, older) << "with the viewer closed the keys move again";
}

// Uses two windows: the first only measures where the flag button is, the second is sized so that
// Close lies over that spot. A double click then closes the viewer with its first click and meets
// the button with its second.
TEST_F(MailWindow, ADoubleClickOnTheViewersCloseLeavesTheMessageUnderItAlone) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    const auto id = f.add_message("a", 1, "Quarterly report", "numbers");
    // A long path puts Close at the right edge; the window is made as wide as puts it over the
    // spot where "⚑ Flag" shows once the viewer closes (the case the reviewer met).
    const auto folder = f.dir / std::string(120, 'd');
    std::filesystem::create_directories(folder);
    write_file(folder / "saved.eml", "Subject: Saved letter\r\n\r\nHi\r\n");
    start();
    ASSERT_TRUE(harness->click("Quarterly report"));
    harness->frames(1);
    ASSERT_NE(item("⚑ Flag"), nullptr);
    // Close ends 22 units before the window's edge, so this width puts its right end 5 units past
    // that of the flag button. If the button ended at 700, the window would be 727 wide and Close
    // would end at 705, with its middle over the button.
    const float width = item("⚑ Flag")->max_x + 22 + 5;
    // The first window has to be gone before a second one opens on the same store.
    harness.reset();
    start({width, 800});
    ASSERT_TRUE(harness->click("Quarterly report"));
    harness->frames(1);
    ASSERT_NE(item("⚑ Flag"), nullptr);
    // A copy, because the position is needed after later frames have replaced the button with the
    // viewer.
    const auto flag = *item("⚑ Flag");
    (void)f.workers->drain(0);
    harness->drop_files({folder / "saved.eml"});
    harness->frames(2);
    ASSERT_NE(item("Close"), nullptr);
    const ImVec2 close_at = center(*item("Close"));
    // Guards the set-up: if a layout change moved the two buttons apart, the second click would
    // hit nothing and the checks below would pass without testing anything.
    ASSERT_TRUE(close_at.x > flag.min_x && close_at.x < flag.max_x && close_at.y > flag.min_y && close_at.y < flag.max_y);

    harness->double_click_at(close_at);
    harness->frames(2);
    EXPECT_FALSE(app().eml.has_value());
    EXPECT_FALSE(f.open_store().store.message(id)->flagged) << "the second click flagged the message";
    EXPECT_TRUE(f.workers->drain(0).empty());
    EXPECT_TRUE(shown("⚑ Flag"));

    // Later a click there is a click.
    harness->frames(30);
    // This click comes 30 frames after the viewer closed and has to reach the button, so whatever
    // held back the second click must not last.
    ASSERT_TRUE(harness->click("⚑ Flag"));
    harness->frames(1);
    EXPECT_TRUE(f.open_store().store.message(id)->flagged);
}

TEST_F(MailWindow, WithoutAnAccountCtrlNAndADropKeepTheSetUpFormBeingFilledIn) {
    write_file(f.dir / "a.pdf", "%PDF");
    start();
    ASSERT_TRUE(app().setup.has_value());
    // In Dear ImGui the text after "##" identifies a widget without being drawn, so these names
    // find the input fields and are not visible labels.
    type_into("##Your name", "Ann Lee");
    type_into("##Email address", "ann@example.org");
    type_into("##Password", "pw");
    harness->frames(1);
    harness->press_key(vantrel::gui::Key::N, vantrel::gui::Modifiers::control());
    // Without an account, a dropped document asks for the set-up form. As the form is already
    // open, it must not be replaced by a fresh, empty one.
    harness->drop_files({f.dir / "a.pdf"});
    harness->frames(2);
    ASSERT_TRUE(app().setup.has_value());
    EXPECT_EQ(app().setup->name, "Ann Lee") << "what the user typed stays";
    EXPECT_EQ(app().setup->email, "ann@example.org");
    EXPECT_EQ(app().setup->password, "pw");
    EXPECT_TRUE(app().composes.empty());
}

TEST_F(MailWindow, TheMessageFileArgumentOpensTheViewerAtStart) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    write_file(f.dir / "Letter.EML", "Subject: From the command line\r\n\r\nHi\r\n");
    // The first entry is the program's own path. "notes.eml.txt" only has .eml in the middle and
    // must be passed over, while the upper-case ending of "Letter.EML" still counts.
    const std::vector<std::string> args{"/usr/bin/vantrelmail", "notes.eml.txt", (f.dir / "Letter.EML").string()};
    // Built by hand rather than with start(), because the arguments have to reach
    // create_mail_program.
    harness = std::make_unique<vantrel::gui::Harness>(
        [&](vantrel::gui::CreationContext& cc) -> std::unique_ptr<vantrel::gui::Program> {
            return create_mail_program(cc.ctx, f.open_store(), f.secrets(), f.workers->starter(), args);
        });
    harness->frames(3);
    EXPECT_TRUE(shown("From the command line"));
    EXPECT_TRUE(shown_starting("Opened from "));
}

TEST_F(MailWindow, ThreeDroppedFilesWithTwoComposeWindowsOpen) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    write_file(f.dir / "letter.eml", "Subject: Dropped letter\r\n\r\nHi\r\n");
    write_file(f.dir / "a.pdf", "%PDF");
    write_file(f.dir / "b.txt", "b");
    start();
    ASSERT_TRUE(harness->click("✉  New email"));
    harness->frames(1);
    ASSERT_TRUE(harness->click("✉  New email"));
    harness->frames(1);
    ASSERT_EQ(app().composes.size(), 2u);
    // The message file sits between the two documents, so the files are sorted by kind one by one
    // and the attachments still keep their order.
    harness->drop_files({f.dir / "a.pdf", f.dir / "letter.eml", f.dir / "b.txt"});
    harness->frames(2);
    EXPECT_TRUE(shown("Dropped letter"));
    EXPECT_TRUE(app().composes[0].attachments.empty());
    EXPECT_EQ(app().composes[1].attachments, (std::vector<std::filesystem::path>{f.dir / "a.pdf", f.dir / "b.txt"}));
    EXPECT_TRUE(harness->context().dropped_files().empty()) << "the toolkit sees no drop";
}

} // namespace
