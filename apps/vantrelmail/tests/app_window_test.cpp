/*
 * Drives the mail program's window through a GUI harness and checks both what is drawn and the
 * state behind it. A test that needs accounts, folders or messages puts them into the fixture f
 * before or around start(), then clicks, types or sets app() directly, and runs a few frames so
 * the window catches up before the next check. Commands for the sync workers are read from
 * f.workers, and the sign-in and sending tests put lambdas in place of the starters, so a request
 * can be examined without a server. What was really kept is checked by opening the store again
 * through f.open_store().
 */
#include "app/mail_program.hpp"
#include "support/mail_app_fixture.hpp"
#include "support/mail_window.hpp"

#include "vantrel/gui_harness.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <imgui_internal.h>

using namespace vantrel::mail;
using vantrel::gui::Harness;
using vantrel::gui::Key;
using vantrel::gui::Modifiers;
using vantrel::test::MailFixture;
using vantrel::test::test_account;

namespace {

using vantrel::test::MailWindow;

TEST_F(MailWindow, WithoutAccountsTheListAsksForOne) {
    start();
    EXPECT_TRUE(shown("Add an email account to see your mail here."));
    EXPECT_TRUE(shown("+  Add an email account"));
    // With nothing unread the label carries no number; the next test expects the same label
    // followed by a count.
    EXPECT_TRUE(shown("📥  All inboxes"));
    EXPECT_TRUE(shown("Select a message to read it."));
    EXPECT_TRUE(shown("Your mail stays on this computer."));
}

TEST_F(MailWindow, AStoredMessageShowsInTheListAndTheReadingPane) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    // The body mixes plain text with a quoted line that holds a link, so the reading pane has both
    // kinds to draw.
    f.add_message("a", 1, "Quarterly report", "Numbers inside\n> quoted http://example.com/x).", false);
    start();
    // One unread message counts twice: in the combined inbox and in the inbox of its own account.
    EXPECT_TRUE(shown("📥  All inboxes    1"));
    EXPECT_TRUE(shown("📥  Inbox    1"));
    ASSERT_TRUE(shown("Quarterly report")) << "the row of the stored message";
    // Nothing is selected yet, so no word of the body may be on screen.
    EXPECT_FALSE(shown("Numbers"));

    ASSERT_TRUE(harness->click("Quarterly report"));
    harness->frames(2);
    EXPECT_TRUE(shown("Ada Byron  <ada@example.com>"));
    EXPECT_TRUE(shown("To: me@example.com"));
    EXPECT_TRUE(shown("Numbers"));
    // The body is drawn word by word, so the link and the punctuation that touches it come out as
    // one label.
    EXPECT_TRUE(shown("http://example.com/x)."));
    EXPECT_FALSE(shown("Select a message to read it."));
    // Opening it marked it read: the inbox count is gone.
    EXPECT_TRUE(shown("📥  All inboxes"));
    EXPECT_FALSE(shown("📥  All inboxes    1"));
}

TEST_F(MailWindow, AnUnfetchedMessageWaitsForItsBody) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    // The last argument stores the message without its body, which is why opening it has to ask
    // for a download.
    auto id = f.add_message("a", 1, "Big file", "", true);
    start();
    ASSERT_TRUE(harness->click("Big file"));
    harness->frames(2);
    EXPECT_TRUE(shown("Downloading the message…"));
    // Other commands may have been sent since the start, so the test looks for a FetchBody with
    // this id among them instead of comparing the whole list.
    auto sent = f.workers->drain(0);
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const SyncCommand& c) {
        return std::holds_alternative<command::FetchBody>(c) && std::get<command::FetchBody>(c).id == id;
    }));
    {
        // The body has to be in the store before the event goes out: BodyReady carries only the
        // account and the id, no text, so the window can get the words from the store alone.
        auto store = f.open_store();
        ParsedMessage parsed;
        parsed.text = "Here it is";
        ASSERT_TRUE(store.store.store_body(id, parsed, "raw"));
    }
    app().event_tx.send(MailEvent{.account = "a", .kind = MailEventKind::BodyReady, .text = {}, .is_error = false, .id = id});
    harness->frames(2);
    EXPECT_FALSE(shown("Downloading the message…"));
    EXPECT_TRUE(shown("Here")); // the body is drawn word by word
}

TEST_F(MailWindow, KeysMoveTheSelectionOnlyOutsideTextFields) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    // The two times decide the order of the rows. Newer is 100 seconds later and stands on top, so
    // the first J, with nothing selected, picks it and Down then goes to Older.
    auto older = f.add_message("a", 1, "Older", "one", false, 1700000000);
    auto newer = f.add_message("a", 2, "Newer", "two", false, 1700000100);
    start();
    harness->press_key(Key::J);
    EXPECT_EQ(app().selected, newer);
    harness->press_key(Key::Down);
    EXPECT_EQ(app().selected, older);
    // Older is the last row, so one more Down leaves the selection there; it neither wraps to the
    // top nor clears.
    harness->press_key(Key::Down);
    EXPECT_EQ(app().selected, older);

    ASSERT_TRUE(harness->click("##search"));
    // The letter must end up in the search text and nowhere else. The selection is compared as
    // well, because a key handled by both the box and the list would still fill the box correctly.
    harness->type_text("k");
    EXPECT_EQ(app().search_text, "k");
    EXPECT_EQ(app().selected, older);

    // Backspace in the search box edits the text.
    harness->press_key(Key::Backspace);
    EXPECT_TRUE(app().search_text.empty());
    EXPECT_EQ(app().selected, older);

    // The search box still has the focus, so this shows that Ctrl+N works from inside a text
    // field, unlike the plain list keys.
    harness->press_key(Key::N, Modifiers::control());
    EXPECT_EQ(app().composes.size(), 1u);

    // Outside any text field Delete trashes the shown message.
    app().composes.clear();
    // Takes the focus out of the search box; otherwise Delete would go to the text. The point lies
    // in the reading area, as the two side panels end at 230 + 380 = 610.
    harness->click_at(ImVec2(900, 700));
    harness->frames(1);
    harness->press_key(Key::Delete);
    // The message is gone from the store as soon as the key is handled, and the selection passes
    // to the row that is left.
    EXPECT_FALSE(f.open_store().store.message(older).has_value());
    EXPECT_EQ(app().selected, newer);
}

TEST_F(MailWindow, ListKeysDoNothingBehindAModal) {
    enum class Modal { Setup, Remove };
    struct Case {
        Modal modal;
        Key key;
    };
    // Each case opens one of the two dialogs and presses one key that would otherwise act on the
    // list, either on the message or on the selection.
    const Case cases[] = {{Modal::Setup, Key::Delete}, {Modal::Remove, Key::Delete}, {Modal::Remove, Key::Backspace},
                          {Modal::Remove, Key::J}, {Modal::Setup, Key::Down}};
    f.add_account(test_account("a", "a@example.com"), "secret");
    auto older = f.add_message("a", 1, "Older", "one", false, 1700000000);
    f.add_message("a", 2, "Newer", "two", false, 1700000100);
    start();
    ASSERT_TRUE(harness->click("Older"));
    harness->frames(1);
    ASSERT_EQ(app().selected, older);
    for (const auto& c : cases) {
        // The dialogs are opened by setting the state they are drawn from, so the case does not
        // depend on menus or buttons.
        if (c.modal == Modal::Setup) {
            app().setup = SetupWindow{};
        } else {
            app().remove_pending = "a";
        }
        // The dialog has to be on screen before the key arrives, or the key would still reach the
        // list.
        harness->frames(2);
        harness->press_key(c.key);
        harness->frames(1);
        EXPECT_TRUE(f.open_store().store.message(older).has_value()) << static_cast<int>(c.key);
        EXPECT_EQ(app().selected, older) << static_cast<int>(c.key);
        // The cases share one window, so both dialogs are closed and drawn away before the next
        // case begins.
        app().setup.reset();
        app().remove_pending.reset();
        harness->frames(2);
    }
}

TEST_F(MailWindow, ALongListTitleEndsInAnEllipsisBeforeItsCount) {
    const std::string folder = "Projects/Quarterly planning and the budget for next year";
    f.add_account(test_account("a", "someone.with.a.long.address@example.com"), "secret");
    // Each pair is a folder name and its role; the long folder has no role, so it is shown under
    // its own name.
    f.set_folders("a", {{"INBOX", "inbox"}, {folder, ""}});
    f.add_raw_message("a", folder, 1, "Subject: Plans\r\n\r\nHi\r\n");
    start();
    app().set_view(MailView::folder_view("a", folder));
    harness->frames(2);
    // The title is expected to be cut, so it can be found only by its beginning.
    const auto* title = first_starting("Projects/Quarterly");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->label.ends_with("…")) << title->label;
    // The count is an item of its own and not part of the title, so shortening the title cannot
    // cut it off. The checks below place it to the right of the title without overlap.
    const auto* count = item("1");
    ASSERT_NE(count, nullptr) << "the count stays beside the title";
    EXPECT_GE(count->min_x, title->max_x);
    // With the starting widths of 230 for the folders and 380 for the list, this gives 602.
    const float list_right = 230 + 380 - 8; // the list panel's inner edge
    EXPECT_LE(count->max_x, list_right);
}

TEST_F(MailWindow, ALongBodyDrawsOnlyTheLinesInView) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    std::string body;
    // Each line starts with a word that holds its number, so single lines can be looked for by
    // that word and the drawn ones counted by their common start.
    for (int i = 0; i < 20000; ++i) body += fmt::format("line{} of a long message\n", i);
    const auto id = f.add_message("a", 1, "Long", body);
    start();
    app().select_message(id);
    harness->frames(2);
    EXPECT_TRUE(shown("line0"));
    EXPECT_FALSE(shown("line19999")) << "far below the pane";
    EXPECT_LT(count_starting("line"), 100u) << "only the lines in view are drawn";
    // ImGui builds a child window's full name from its parent's name, its own and an id, so the
    // pane is found by a part of the name and not by the whole.
    ImGuiWindow* pane = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find("##reading") != std::string_view::npos) pane = w;
    ASSERT_NE(pane, nullptr);
    // 20000 rows of at least 16 each come to 320000. The range must cover the rows that were not
    // drawn, so it has to come from the layout; a range taken from the drawn rows alone would be
    // far smaller.
    EXPECT_GT(pane->ScrollMax.y, 20000 * 16.0f) << "the pane scrolls over the whole body";
    // The new position takes effect in a later frame, so frames have to run before the last line
    // can be seen.
    ImGui::SetScrollY(pane, pane->ScrollMax.y);
    harness->frames(2);
    EXPECT_TRUE(shown("line19999"));
    EXPECT_FALSE(shown("line0"));
}

TEST_F(MailWindow, SearchNarrowsTheListAndTheCrossEmptiesIt) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_message("a", 1, "Quarterly report", "numbers");
    f.add_message("a", 2, "Lunch", "pizza");
    start();
    // The cross is offered only while there is text to clear.
    EXPECT_FALSE(shown("×"));
    ASSERT_TRUE(harness->click("##search"));
    // The word stands in the body of Lunch and not in its subject, so the search has to cover
    // message text too.
    harness->type_text("pizza");
    harness->frames(2);
    EXPECT_TRUE(shown("Lunch"));
    EXPECT_FALSE(shown("Quarterly report"));
    ASSERT_TRUE(harness->click("×"));
    harness->frames(2);
    EXPECT_TRUE(app().search_text.empty());
    EXPECT_TRUE(shown("Quarterly report"));
}

TEST_F(MailWindow, RefreshChecksEveryAccountWithAWorker) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    // Account b has no password and so gets no worker. That is why one command and one started
    // worker are expected below although there are two accounts.
    f.add_account(test_account("b", "b@example.com"), std::nullopt);
    start();
    (void)f.workers->drain(0);
    // The commands from the start were drained just before, so whatever is read next was caused by
    // this click.
    ASSERT_TRUE(harness->click("⟳ Refresh"));
    auto sent = f.workers->drain(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<command::Check>(sent[0]));
    EXPECT_EQ(f.workers->started.size(), 1u);
    // A long status is cut to the pane's width.
    EXPECT_TRUE(shown_starting("Password missing"));
}

TEST_F(MailWindow, AccountHeaderFoldsAndItsMenuOpensSettingsOrRemoval) {
    auto account = test_account("a", "a@example.com");
    // A host of its own lets the test tell later that the settings form was filled from this
    // account.
    account.imap.host = "imap.example.net";
    f.add_account(account, "secret");
    {
        auto store = f.open_store();
        // All Mail has the role "all" and Projects has none; only Projects is expected in the
        // panel.
        std::vector<Folder> folders{{"INBOX", "inbox", "/"}, {"[Gmail]/All Mail", "all", "/"}, {"Projects", "", "/"}};
        ASSERT_TRUE(store.store.save_folders("a", folders));
    }
    start();
    EXPECT_TRUE(shown("📁  Projects"));
    // Both forms are ruled out: an entry with an icon of its own and one listed like an ordinary
    // folder.
    EXPECT_FALSE(shown_starting("🗄"));
    EXPECT_FALSE(shown_starting("📁  All Mail"));

    ASSERT_TRUE(harness->click("a@example.com"));
    harness->frames(1);
    EXPECT_FALSE(shown("📁  Projects"));
    ASSERT_TRUE(harness->click("a@example.com"));
    harness->frames(1);
    EXPECT_TRUE(shown("📁  Projects"));

    // The second argument is the mouse button, and 1 is the right one in ImGui. It opens the menu,
    // while the plain clicks above fold and unfold the account.
    ASSERT_TRUE(harness->click("a@example.com", 1));
    harness->frames(1);
    ASSERT_TRUE(harness->click("Account settings…"));
    harness->frames(1);
    ASSERT_TRUE(app().setup.has_value());
    EXPECT_EQ(app().setup->email, "a@example.com");
    ASSERT_TRUE(app().setup->imap.has_value());
    EXPECT_EQ(app().setup->imap->host, "imap.example.net");
    // The form takes over the stored settings but not the password, which stays blank.
    EXPECT_TRUE(app().setup->password.empty());
    ASSERT_TRUE(harness->click("Cancel"));
    harness->frames(1);
    EXPECT_FALSE(app().setup.has_value());

    ASSERT_TRUE(harness->click("a@example.com", 1));
    harness->frames(1);
    ASSERT_TRUE(harness->click("Remove this account…"));
    // Checked before another frame runs: the click only records which account is meant, and the
    // question is drawn from that afterwards.
    EXPECT_EQ(app().remove_pending, std::optional<std::string>("a"));
    harness->frames(1);
    EXPECT_TRUE(shown("Remove a@example.com?"));
    ASSERT_TRUE(harness->click("Cancel"));
    harness->frames(1);
    EXPECT_FALSE(app().remove_pending.has_value());
    EXPECT_EQ(app().accounts.size(), 1u);
}

TEST_F(MailWindow, RemovingTheShownAccountForgetsItsMailAndPassword) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_account(test_account("b", "b@example.com"), "other");
    f.add_message("a", 1, "Quarterly report", "numbers");
    start();
    // The view is set to a folder of the account about to be removed, so the removal has to leave
    // it as well as drop the rows and the open message.
    app().set_view(MailView::folder_view("a", "INBOX"));
    harness->frames(2);
    ASSERT_TRUE(harness->click("Quarterly report"));
    harness->frames(1);
    ASSERT_TRUE(app().reading.has_value());
    app().remove_pending = "a";
    harness->frames(1);
    ASSERT_TRUE(harness->click("Remove"));
    harness->frames(2);
    EXPECT_FALSE(app().remove_pending.has_value());
    // A view of a removed account would point at nothing, so the window falls back to the combined
    // inbox.
    EXPECT_EQ(app().view, MailView::all_inboxes());
    EXPECT_FALSE(app().reading.has_value());
    EXPECT_FALSE(app().selected.has_value());
    EXPECT_EQ(app().workers.count("a"), 0u);
    // Only a is gone, in memory as in the store; b keeps its place in both.
    EXPECT_EQ(app().accounts.size(), 1u);
    EXPECT_FALSE(f.secrets().get("a").has_value());
    EXPECT_TRUE(f.open_store().store.load_accounts().size() == 1u);
    // The combined inbox is empty because b has no mail.
    EXPECT_TRUE(app().rows.empty());
    // One account remains, so the form shown when there are none must not open.
    EXPECT_FALSE(app().setup.has_value());
    // The stopped worker was told so.
    auto sent = f.workers->drain(0);
    // Other commands may come before it, but Stop has to be the last one sent.
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(std::holds_alternative<command::Stop>(sent.back()));
}

TEST_F(MailWindow, FormattedMessageOffersTheBrowserAndListsAttachments) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    auto id = f.add_message("a", 1, "Invoice", "", true);
    {
        auto store = f.open_store();
        const std::string raw =
            "Subject: Invoice\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
            "--b\r\nContent-Type: text/plain\r\n\r\nSee attached\r\n"
            "--b\r\nContent-Type: application/pdf; name=bill.pdf\r\nContent-Disposition: attachment; filename=bill.pdf\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--b--\r\n";
        auto parsed = parse_message(raw);
        ASSERT_EQ(parsed.attachments.size(), 1u);
        // The first call keeps the body under the message's id. The second writes the parsed
        // message again for number 1 of the inbox, the one add_message created.
        ASSERT_TRUE(store.store.store_body(id, parsed, raw));
        ASSERT_TRUE(store.store.upsert_message("a", "INBOX", 1, parsed, false, false, false, 100));
    }
    start();
    ASSERT_TRUE(harness->click("Invoice"));
    harness->frames(2);
    EXPECT_TRUE(shown("This message has formatting."));
    EXPECT_TRUE(shown("Open in browser"));
    EXPECT_TRUE(shown("1 attachment"));
    EXPECT_TRUE(shown("📎 bill.pdf"));
}

TEST_F(MailWindow, InTheSmallestWindowTheShownMessageStaysInsideItsPane) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    auto id = f.add_message("a", 1, "Newsletter", "", true);
    {
        auto store = f.open_store();
        const std::string raw = "Subject: Newsletter\r\nDate: Wed, 23 Dec 2026 09:30:00 +0000\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: text/html\r\n\r\n<p>Holiday news</p>\r\n";
        auto parsed = parse_message(raw);
        // The message has an HTML part and no plain one, which makes the pane offer the browser
        // button measured below.
        ASSERT_TRUE(parsed.html.has_value());
        ASSERT_TRUE(store.store.store_body(id, parsed, raw));
        ASSERT_TRUE(store.store.upsert_message("a", "INBOX", 1, parsed, false, false, false, 100));
    }
    start({820, 520});
    ASSERT_TRUE(harness->click("Newsletter"));
    harness->frames(2);
    const auto* button = item("Open in browser");
    ASSERT_NE(button, nullptr);
    // Everything the pane shows, the browser button and the date line included, ends at its edge.
    std::size_t checked = 0;
    // Only items in the same window as the button are measured, each against the right edge of
    // that window's inner area. Clipped items are left out because they are cut at an edge anyway.
    for (const auto& i : harness->items()) {
        if (i.window != button->window || i.clipped || i.label.empty()) continue; // the scroll bar has no label
        const ImGuiWindow* pane = ImGui::FindWindowByName(i.window.c_str());
        ASSERT_NE(pane, nullptr);
        // Half a pixel is allowed for rounding.
        EXPECT_LE(i.max_x, pane->InnerClipRect.Max.x + 0.5f) << i.label;
        ++checked;
    }
    // Without this the test would pass even if the loop had skipped every item.
    EXPECT_GT(checked, 3u);
}

TEST_F(MailWindow, FirstStartShowsTheSetUpFormWhichStartsACheck) {
    start();
    std::vector<vantrel::mail::SignInCheckArgs> started;
    // Records the request and never answers, so the form stays in its checking state for the last
    // expectation.
    app().check_starter = [&](vantrel::mail::SignInCheckArgs args) { started.push_back(std::move(args)); };
    EXPECT_TRUE(shown("Add your first email account"));
    ASSERT_TRUE(harness->click("Sign in"));
    harness->frames(2); // the dialog grows around the error
    EXPECT_TRUE(shown("Enter your email address and its password."));
    // The empty form is refused before the starter is called.
    EXPECT_TRUE(started.empty());

    // ImGui hides a label from "##" on but still uses it as the id, so the fields are found by
    // these names.
    ASSERT_TRUE(harness->click("##Email address"));
    harness->type_text("me@example.com");
    ASSERT_TRUE(harness->click("##Password"));
    harness->type_text("hunter2");
    ASSERT_TRUE(harness->click("Sign in"));
    harness->frames(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].account.email, "me@example.com");
    EXPECT_EQ(started[0].password, "hunter2");
    EXPECT_TRUE(shown("Signing in and checking the servers…"));
}

TEST_F(MailWindow, NewEmailOpensAComposeWindowThatChecksBeforeSending) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    start();
    std::vector<vantrel::mail::SendArgs> started;
    // Takes the place of real sending; the test itself delivers the result further down.
    app().send_starter = [&](vantrel::mail::SendArgs args) { started.push_back(std::move(args)); };
    ASSERT_TRUE(harness->click("✉  New email"));
    harness->frames(1);
    ASSERT_EQ(app().composes.size(), 1u);
    EXPECT_TRUE(shown("Send"));
    // The fields are filled directly, and a frame runs before Send is clicked.
    app().composes[0].to = "bob@example.com";
    app().composes[0].subject = "Plans";
    harness->frames(1);
    ASSERT_TRUE(harness->click("Send"));
    harness->frames(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(shown("Sending…"));
    // Answers for the sender. The id tells the program which compose window is meant, and the
    // empty second value stands for success, so that window closes.
    app().send_tx.send(vantrel::mail::SendResult{app().composes[0].id, {}});
    harness->frames(2);
    EXPECT_TRUE(app().composes.empty());
    EXPECT_TRUE(shown("Sent"));
}

TEST_F(MailWindow, SidePanelsResizeByTheirEdgesDownToTheMinimum) {
    f.add_account(test_account("a", "a@example.com"), "secret"); // no set-up dialog over the window
    start();
    // A reference into the running program, so the checks below read the widths as they are after
    // each drag.
    const auto& layout = harness->program_as<MailProgram>().layout();
    const float y = 300;
    // Grabs the edge between folders and list at 230 and pulls it to 300. The list moves along and
    // keeps its width of 380.
    harness->drag(ImVec2(230, y), ImVec2(300, y));
    harness->frames(1);
    EXPECT_NEAR(layout.folders_width, 300, 2);
    EXPECT_NEAR(layout.list_width, 380, 0.5);
    // The list's right edge is now near 300 + 380 = 680. Dropping it at 320 would leave about 20,
    // so the width has to stop at the minimum.
    harness->drag(ImVec2(layout.folders_width + layout.list_width, y), ImVec2(320, y));
    harness->frames(1);
    EXPECT_EQ(layout.list_width, min_panel_width);
}

} // namespace
