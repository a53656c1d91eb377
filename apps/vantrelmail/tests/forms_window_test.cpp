// The compose window and the set-up dialog, drawn headless and driven through the shell's harness.
#include "account/providers.hpp"
#include "app/compose_form.hpp"
#include "app/compose_window.hpp"
#include "app/form_widgets.hpp"
#include "app/mail_texts.hpp"
#include "app/setup_window.hpp"
#include "support/mail_window.hpp"

#include <imgui.h>
#include <sqlite3.h>
#include <imgui_internal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace vantrel::mail;
using vantrel::gui::Key;
using vantrel::gui::Modifiers;
using vantrel::test::test_account;

namespace {

// Drives the set-up form and the compose window through simulated clicks and typing, then checks
// the drawn items, the toolkit's windows and the app's state. The sign-in check and the file
// dialog are replaced when the window starts: the first only records its arguments, the second
// hands out prepared answers. Tests put accounts and messages into the fixture, call start(),
// change the state or use the harness, and run a few frames before looking, since layout and
// popups settle over several frames. The compose tests build on the same fixture, and the pure
// layout functions are tested with plain numbers.
class Forms : public vantrel::test::MailWindow {
protected:
    // Arguments of the checks the form has asked for. No answer is sent, so a form that passes its
    // own validation stays in the checking state.
    std::vector<SignInCheckArgs> checks;
    // Answers for the file dialog, used up from the front, one for each opening. With none left
    // the dialog returns an empty list, the same as a cancelled one.
    std::vector<std::vector<std::filesystem::path>> dialog_answers;

    void started() override {
        app().check_starter = [this](SignInCheckArgs args) { checks.push_back(std::move(args)); };
        app().choose_attachments = [this]() -> std::expected<std::vector<std::filesystem::path>, std::string> {
            if (dialog_answers.empty()) return std::vector<std::filesystem::path>();
            auto answer = std::move(dialog_answers.front());
            dialog_answers.erase(dialog_answers.begin());
            return answer;
        };
    }
    // A window of the toolkit whose name contains `part` (child windows are named after their parent).
    ImGuiWindow* window_named(std::string_view part) const {
        for (ImGuiWindow* w : GImGui->Windows) {
            // The toolkit keeps windows in its list after they are no longer drawn, so inactive
            // ones are skipped. The first match wins, so `part` has to be specific enough.
            if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
        }
        return nullptr;
    }
    // Fully inside the display and not clipped away by its window.
    bool visible(std::string_view label) const {
        const auto* i = item(label);
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        return i && !i->clipped && i->min_y >= 0 && i->max_y <= size.y && i->min_x >= 0 && i->max_x <= size.x;
    }
    // Opens the form as it looks when an account already exists, with the title "Email account"
    // and a Cancel button. The form is assigned after start(), because the app it belongs to
    // exists only from then on.
    void open_setup_with_account() {
        f.add_account(test_account("a", "a@example.com"), "secret");
        start();
        app().setup = SetupWindow{};
        harness->frames(3);
    }
    // The tests count on type_into() replacing the old text: a second host name typed into the
    // same field must not be added to the first.
    void select_all_and_type(std::string_view label, std::string_view text) {
        type_into(label, text);
        harness->frames(2);
    }
};

// Without accounts the window opens the form by itself. There is nothing behind it to go back to,
// so it offers no Cancel.
TEST_F(Forms, FirstAccountModeHasItsTitleAndNoCancel) {
    start();
    EXPECT_TRUE(shown("Add your first email account"));
    EXPECT_TRUE(shown("Sign in"));
    EXPECT_FALSE(shown("Cancel"));
    EXPECT_FALSE(shown("Email account"));
}

// A message file opened on a computer without accounts (the home program hands .eml files to
// the mail program) must be readable: the form over it can be put aside, and added later.
TEST_F(Forms, AMessageFileShownBehindTheFirstAccountFormCanBeRead) {
    const auto eml = f.dir / "letter.eml";
    // Binary mode keeps the CRLF line ends as written; a text-mode stream on Windows would turn
    // each into CR CR LF.
    std::ofstream(eml, std::ios::binary) << "From: Ann <ann@example.com>\r\nSubject: Saved letter\r\n\r\nHi\r\n";
    start();
    ASSERT_TRUE(shown("Add your first email account"));
    app().open_eml(eml);
    harness->frames(3);
    // Cancel appears here although there is no account, because an opened message is waiting
    // behind the form.
    ASSERT_TRUE(harness->click("Cancel"));
    harness->frames(3);
    EXPECT_FALSE(app().setup.has_value());
    EXPECT_TRUE(shown(fmt::format("Opened from {}", eml.string())));
    EXPECT_TRUE(shown("Saved letter"));
    // Closed again, the viewer leaves the window as it was without accounts; the form can be
    // opened from the folder pane.
    ASSERT_TRUE(harness->click("Close"));
    harness->frames(2);
    ASSERT_TRUE(harness->click("+  Add an email account"));
    harness->frames(3);
    EXPECT_TRUE(app().setup.has_value());
}

TEST_F(Forms, TheFormOpensWithTheKeyboardInItsFirstEmptyField) {
    // A new form: typing at once fills "Your name", without a click first.
    start();
    harness->type_text("Ada");
    harness->frames(1);
    ASSERT_TRUE(app().setup.has_value());
    EXPECT_EQ(app().setup->name, "Ada");
    EXPECT_EQ(app().setup->password, "");
    // Ending the first window lets the second half start another one in the same test.
    harness.reset();

    // A form filled from an account (its password is never filled in): the password field.
    auto account = test_account("a", "a@example.com");
    f.add_account(account, "secret");
    start();
    // The name and address come filled in, so the first empty field is the password, and the typed
    // text must land there.
    app().setup = settings_form(account);
    harness->frames(2);
    harness->type_text("new-secret");
    harness->frames(1);
    ASSERT_TRUE(app().setup.has_value());
    EXPECT_EQ(app().setup->password, "new-secret");
    EXPECT_EQ(app().setup->name, account.name) << "the filled fields keep what they hold";
}

// The store's suggestion query scans every message; it runs again only for another fragment or
// when the database changed, and the lists stay the store's own.
TEST_F(Forms, SuggestionsAreAskedOnlyWhenTheFragmentOrTheMessagesChange) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_message("a", 1, "Hello", "x"); // from Ada Byron <ada@example.com>
    start();
    int scans = 0;
    // Counts statements at the moment SQLite starts to run them. For this event the last callback
    // argument is the SQL text, and "LIKE ?1" picks out the suggestion query.
    sqlite3_trace_v2(
        app().store.db().handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* count, void*, void* sql) {
            if (std::string_view(static_cast<const char*>(sql)).find("LIKE ?1") != std::string_view::npos)
                ++*static_cast<int*>(count);
            return 0;
        },
        &scans);
    app().new_compose();
    // Only the part after the last comma is the fragment, here "ad"; the finished address before
    // it is not searched for.
    app().composes[0].to = "bob@example.org, ad";
    harness->frames(10);
    EXPECT_EQ(scans, 1) << "once, not in every frame";
    EXPECT_TRUE(shown("Ada Byron <ada@example.com>"));
    app().composes[0].to = "bob@example.org, ada";
    harness->frames(3);
    EXPECT_EQ(scans, 2) << "another fragment";
    // Going back to "ad" costs no new scan, so results are kept for earlier fragments too and not
    // just for the latest one.
    app().composes[0].to = "bob@example.org, ad";
    harness->frames(3);
    EXPECT_EQ(scans, 2) << "a fragment asked before, with the same messages";

    // A worker stores a message from a new sender: the next frame asks again and shows it.
    f.add_raw_message("a", "INBOX", 2, "From: Adam Smith <adam@example.org>\r\nSubject: Hi\r\n\r\nHi\r\n");
    harness->frames(2);
    EXPECT_EQ(scans, 3);
    EXPECT_TRUE(shown("Adam Smith <adam@example.org>"));
    // The trace points at the local counter, so it is removed before the counter goes out of
    // scope.
    sqlite3_trace_v2(app().store.db().handle(), 0, nullptr, nullptr);
}

TEST_F(Forms, WithAnAccountTheFormCanBeCancelled) {
    open_setup_with_account();
    EXPECT_TRUE(shown("Email account"));
    ASSERT_TRUE(harness->click("Cancel"));
    harness->frames(1);
    EXPECT_FALSE(app().setup.has_value());
}

// A dialog that has closed must not leave anything behind that swallows the next click. Both ways
// of closing are tried: through the button, and by the state being reset without a click in the
// dialog.
TEST_F(Forms, AfterTheDialogClosesTheNextClickReachesTheWindow) {
    enum class Close { Cancel, SignedIn };
    for (Close how : {Close::Cancel, Close::SignedIn}) {
        open_setup_with_account();
        if (how == Close::Cancel) {
            ASSERT_TRUE(harness->click("Cancel"));
        } else {
            app().setup.reset(); // as a successful sign-in does in the logic step
            harness->frames(1);
        }
        ASSERT_TRUE(harness->click("✉  New email"));
        harness->frames(1);
        EXPECT_EQ(app().composes.size(), 1u) << static_cast<int>(how);
        harness.reset();
    }
}

TEST_F(Forms, CtrlNWithoutAnAccountKeepsTheFormBeingFilledIn) {
    // Without an account Ctrl+N asks for one; the form already open stays with what was typed and
    // its running check, instead of starting over empty.
    start();
    type_into("##Your name", "Ada");
    type_into("##Email address", "ada@example.org");
    harness->frames(1);
    // The sending end lives until the test ends and sends nothing, so the check stays unanswered.
    // A form started afresh by Ctrl+N would have lost the receiver and the checking flag.
    auto [tx, rx] = vantrel::channel<CheckResult>();
    app().setup->check_rx = std::move(rx);
    app().setup->checking = true;
    harness->press_key(Key::N, Modifiers::control());
    harness->frames(2);
    ASSERT_TRUE(app().setup.has_value());
    EXPECT_EQ(app().setup->name, "Ada");
    EXPECT_EQ(app().setup->email, "ada@example.org");
    EXPECT_TRUE(app().setup->checking);
    EXPECT_TRUE(app().setup->check_rx.has_value());
    EXPECT_TRUE(app().composes.empty());
}

TEST_F(Forms, WhileCheckingTheButtonsGiveWayToTheSpinnerText) {
    open_setup_with_account();
    app().setup->checking = true;
    harness->frames(2);
    EXPECT_TRUE(shown("Signing in and checking the servers…"));
    EXPECT_FALSE(shown("Sign in"));
    EXPECT_FALSE(shown("Cancel"));
}

TEST_F(Forms, ALongErrorScrollsInsideItsAreaAndTheButtonsStayInView) {
    struct Case {
        ImVec2 display;
        bool advanced;
    } cases[] = {{{1280, 800}, false}, {{820, 520}, true}}; // the smallest window, everything open
    std::string error;
    // Sixty sentences are far more than the error area can hold at either window size.
    for (int i = 0; i < 60; ++i) error += fmt::format("Line {} of a long answer from the server. ", i);
    for (const auto& c : cases) {
        f.add_account(test_account("a", "a@example.com"), "secret");
        start(c.display);
        app().setup = SetupWindow{};
        harness->frames(3);
        // The form opens with the keyboard in "Your name", whose blinking cursor asks for frames of
        // its own; without it the dialog alone is measured.
        harness->press_key(Key::Escape);
        if (c.advanced) {
            ASSERT_TRUE(harness->click("Advanced: server settings"));
            harness->frames(2);
        }
        app().setup->error = error;
        harness->frames(1);
        // The dialog grows around the error one frame later, and asks for that frame.
        ASSERT_TRUE(harness->repaint_due_in().has_value());
        EXPECT_EQ(*harness->repaint_due_in(), std::chrono::milliseconds(0));
        // The error needs these further frames before sizes are read: the first one only learns
        // how high the text is.
        harness->frames(2);
        ImGuiWindow* area = window_named("setup-error");
        ASSERT_NE(area, nullptr);
        EXPECT_LE(area->Size.y, setup_error_max_height);
        EXPECT_GT(area->ScrollMax.y, 0) << "the error scrolls inside its area";
        EXPECT_TRUE(visible("Sign in")) << c.display.y;
        EXPECT_TRUE(visible("Cancel")) << c.display.y;
        ImGuiWindow* dialog = window_named("setup");
        ASSERT_NE(dialog, nullptr);
        // A scroll range of 0 means that the whole dialog fits, so only the inner area takes up
        // the excess.
        EXPECT_FLOAT_EQ(dialog->ScrollMax.y, 0) << "the dialog itself does not scroll";
        // Once it fits, the dialog asks for no more frames than the idle one.
        ASSERT_TRUE(harness->repaint_due_in().has_value());
        // A dialog that kept resizing itself would ask for frames at once, again and again. More
        // than a second until the next one shows that the layout has settled.
        EXPECT_GT(*harness->repaint_due_in(), std::chrono::milliseconds(1000));
    }
}

TEST_F(Forms, ErrorAreaHeight) {
    struct Case {
        // The height is that of the text, at most 160 and at most the room left, but not under the
        // 16 passed as the third argument. Text 400 in room 90 gives 90; with room -20 the lower
        // limit wins and gives 16, as it does for a text of 10.
        float text, room, height;
    } cases[] = {{40, 500, 40}, {400, 500, 160}, {400, 90, 90}, {400, -20, 16}, {10, 500, 16}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(error_area_height(c.text, c.room, 16), c.height) << c.text << " " << c.room;
}

TEST(ModalPlacement, TheTopStaysUnlessTheBottomLeavesTheScreen) {
    struct Case {
        float top, height, top_after;
    } cases[] = {{200, 300, 200}, {200, 500, 96}, {200, 800, 4}, {2, 100, 4}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(modal_top(c.top, c.height, 600, 4), c.top_after) << c.height;
}

// The dialog grows downwards when the section opens; re-centring it would move the fields away
// from under the mouse.
TEST_F(Forms, OpeningTheAdvancedSectionLeavesTheFieldsWhereTheyWere) {
    start();
    const float before = item("##Email address")->min_y;
    ASSERT_TRUE(harness->click("Advanced: server settings"));
    harness->frames(3);
    EXPECT_FLOAT_EQ(item("##Email address")->min_y, before);
    EXPECT_TRUE(visible("Sign in"));
}

TEST_F(Forms, TheProviderFollowsTheAddressUntilChosenAndAgainAfterAnEdit) {
    start();
    const std::string gmail_help = provider_help(Provider::Gmail);
    const std::string other_help = provider_help(Provider::Other);
    ASSERT_TRUE(harness->click("##Email address"));
    harness->type_text("me@gmail.com");
    harness->frames(1);
    // The stored choice remains "detect" while the help text already follows the address. Only a
    // pick from the menu puts a fixed provider here.
    EXPECT_EQ(app().setup->provider, detect_provider_choice);
    EXPECT_TRUE(shown(gmail_help));

    ASSERT_TRUE(harness->click("##provider"));
    harness->frames(1);
    EXPECT_EQ(count_starting("Gmail or Google Workspace") + count_starting("Hostinger"), 2u);
    ASSERT_TRUE(harness->click("Other (enter the server details)"));
    harness->frames(1);
    EXPECT_EQ(app().setup->provider, static_cast<std::uint8_t>(Provider::Other));
    EXPECT_TRUE(shown(other_help));

    ASSERT_TRUE(harness->click("##Email address"));
    harness->press_key(Key::End);
    // Typing a space and deleting it leaves the address as it was, yet it counts as an edit and
    // drops the provider chosen by hand.
    harness->type_text(" ");
    harness->press_key(Key::Backspace);
    harness->frames(1);
    EXPECT_EQ(app().setup->provider, detect_provider_choice);
    EXPECT_TRUE(shown(gmail_help));
}

TEST_F(Forms, AdvancedRowsTakeThePresetsAndFollowTheAddress) {
    start();
    ASSERT_TRUE(harness->click("##Email address"));
    harness->type_text("me@example.org");
    ASSERT_TRUE(harness->click("Advanced: server settings"));
    harness->frames(2);
    // Opening the section fills both servers with presets derived from the domain of the address.
    ASSERT_TRUE(app().setup->imap && app().setup->smtp);
    EXPECT_EQ(*app().setup->imap, (Server{"imap.example.org", 993, Security::Tls}));
    EXPECT_EQ(*app().setup->smtp, (Server{"smtp.example.org", 465, Security::Tls}));
    EXPECT_TRUE(shown("Incoming (IMAP)"));
    EXPECT_TRUE(shown("Outgoing (SMTP)"));
    EXPECT_TRUE(shown("Sign-in name"));

    ASSERT_TRUE(harness->click("##Email address"));
    // The click puts the cursor somewhere in the text, so End is needed to append. Neither server
    // row was edited by hand, so both still follow the new domain.
    harness->press_key(Key::End);
    harness->type_text("x");
    harness->frames(2);
    EXPECT_EQ(app().setup->imap->host, "imap.example.orgx");
    EXPECT_EQ(app().setup->smtp->host, "smtp.example.orgx");
}

TEST_F(Forms, PortFieldsTakeOnlyAValidPort) {
    start();
    ASSERT_TRUE(harness->click("##Email address"));
    harness->type_text("me@example.org");
    ASSERT_TRUE(harness->click("Advanced: server settings"));
    harness->frames(2);
    struct Case {
        std::string_view typed;
        std::uint16_t port;
    } cases[] = {{"a", 993}, {"65536", 993}, {"+143", 143}, {"", 143}, {"993", 993}};
    for (const auto& c : cases) {
        select_all_and_type("##port", c.typed);
        EXPECT_EQ(app().setup->imap->port, c.port) << c.typed;
    }
    // The security drop-down of the outgoing row.
    ASSERT_TRUE(harness->click("##Outgoing (SMTP)"));
    harness->frames(1);
    ASSERT_TRUE(harness->click("STARTTLS"));
    harness->frames(1);
    EXPECT_EQ(app().setup->smtp->security, Security::StartTls);
    // Both rows have a security setting; choosing one for outgoing mail must leave the incoming
    // one alone.
    EXPECT_EQ(app().setup->imap->security, Security::Tls);
}

TEST_F(Forms, ServersAndSignInNameTypedByHandAreChecked) {
    start();
    ASSERT_TRUE(harness->click("##Email address"));
    harness->type_text("me@example.org");
    ASSERT_TRUE(harness->click("##Password"));
    harness->type_text("pw");
    ASSERT_TRUE(harness->click("Advanced: server settings"));
    harness->frames(2);
    // "##host" finds the first such field, which is the incoming server. The space makes the name
    // invalid, so the form shows an error and starts no check.
    select_all_and_type("##host", "mail.example.org bad");
    ASSERT_TRUE(harness->click("Sign in"));
    harness->frames(2);
    EXPECT_TRUE(checks.empty());
    EXPECT_TRUE(shown("The host name of the incoming (IMAP) server can't contain spaces or line breaks."));

    select_all_and_type("##host", "mail.example.org");
    select_all_and_type("##signin-name", "me");
    ASSERT_TRUE(harness->click("Sign in"));
    harness->frames(2);
    ASSERT_EQ(checks.size(), 1u);
    // One edited host is enough to mark the servers as entered by hand. The outgoing host was not
    // touched and still carries its preset.
    EXPECT_TRUE(checks[0].servers_edited);
    EXPECT_EQ(checks[0].account.imap.host, "mail.example.org");
    EXPECT_EQ(checks[0].account.smtp.host, "smtp.example.org");
    EXPECT_EQ(checks[0].account.username, "me");
    EXPECT_EQ(checks[0].password, "pw");
    EXPECT_TRUE(shown("Signing in and checking the servers…"));
}

TEST_F(Forms, ThePasswordIsNeverShown) {
    start();
    ASSERT_TRUE(harness->click("##Password"));
    harness->type_text("hunter2");
    harness->frames(2);
    EXPECT_EQ(app().setup->password, "hunter2");
    // The labels of the drawn items are searched, so the password must not turn up in any text
    // that the harness records.
    for (const auto& i : harness->items()) EXPECT_EQ(i.label.find("hunter2"), std::string::npos) << i.label;
    // Nor can it be copied out of its field.
    harness->press_key(Key::A, Modifiers::control());
    harness->press_key(Key::C, Modifiers::control());
    EXPECT_EQ(harness->clipboard().find("hunter2"), std::string::npos);
}

TEST_F(Forms, BehindTheDialogTheWindowDoesNotReact) {
    open_setup_with_account();
    (void)f.workers->drain(0);
    // The buttons are still drawn behind the dialog, so clicking them succeeds as far as the
    // harness can tell; only the effect must be absent.
    ASSERT_TRUE(harness->click("⟳ Refresh"));
    ASSERT_TRUE(harness->click("✉  New email"));
    harness->frames(1);
    EXPECT_TRUE(f.workers->drain(0).empty());
    EXPECT_TRUE(app().composes.empty());
    EXPECT_GT(ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg].w, 0.0f) << "the window behind is dimmed";
}

class Compose : public Forms {
protected:
    void open_compose() {
        f.add_account(test_account("a", "a@example.com"), "secret");
        auto b = test_account("b", "b@example.com");
        b.name.clear();
        f.add_account(b, "secret");
        f.add_message("a", 1, "Hello", "x"); // from Ada Byron <ada@example.com>
        start();
        app().new_compose();
        harness->frames(3);
        ASSERT_EQ(app().composes.size(), 1u);
    }
    // at() throws when no compose window is open, where plain indexing would read past the end.
    // The reference is fetched anew for each use, so no test holds one while the list changes.
    ComposeWindow& window() { return app().composes.at(0); }
};

TEST_F(Compose, TheHeaderGridAndItsHints) {
    open_compose();
    for (const char* label : {"From", "To", "Cc", "Bcc", "Subject", "##from1", "##to", "##cc", "##bcc", "##subject"})
        EXPECT_TRUE(shown(label)) << label;
    EXPECT_NEAR(item("##from1")->max_x - item("##from1")->min_x, 420, 0.5);
    EXPECT_TRUE(shown("Send"));
    EXPECT_TRUE(shown("📎 Attach files…"));
    EXPECT_FALSE(shown("Suggestions:"));
}

TEST_F(Compose, ASuggestionCompletesTheAddressBeingTyped) {
    open_compose();
    ASSERT_TRUE(harness->click("##to"));
    // One letter after the comma brings up no suggestions; the second, typed below, does.
    harness->type_text("bob@example.org, a");
    harness->frames(1);
    EXPECT_FALSE(shown("Suggestions:"));
    harness->type_text("d");
    harness->frames(1);
    ASSERT_TRUE(shown("Suggestions:"));
    ASSERT_TRUE(harness->click("Ada Byron <ada@example.com>"));
    harness->frames(2);
    // The suggestion replaces only the fragment "ad". Bob's address stays, and the added comma and
    // space let the next address be typed at once.
    EXPECT_EQ(window().to, "bob@example.org, Ada Byron <ada@example.com>, ");
    EXPECT_FALSE(shown("Suggestions:"));
}

TEST_F(Compose, TwoAttachedFilesMakeTwoChipsAndAClickRemovesOnlyOne) {
    open_compose();
    // One dialog answer holding two files, used by the first click. The second click finds no
    // answer left and acts as a cancelled dialog.
    dialog_answers.push_back({"/home/ada/report.pdf", "/home/ada/photo.jpg"});
    ASSERT_TRUE(harness->click("📎 Attach files…"));
    harness->frames(1);
    ASSERT_EQ(window().attachments.size(), 2u);
    EXPECT_TRUE(shown("📎 report.pdf  ×"));
    EXPECT_TRUE(shown("📎 photo.jpg  ×"));

    // Cancelling the dialog changes nothing.
    ASSERT_TRUE(harness->click("📎 Attach files…"));
    harness->frames(1);
    EXPECT_EQ(window().attachments.size(), 2u);

    // The chip is hovered before it is clicked: the tooltip must not hide it or change its label,
    // or the click would miss.
    harness->move_mouse(*harness->center_of("📎 report.pdf  ×"));
    harness->frames(2);
    ImGuiWindow* tip = window_named("##Tooltip");
    ASSERT_NE(tip, nullptr) << "the chip explains itself on hover";
    EXPECT_TRUE(shown("📎 report.pdf  ×"));
    ASSERT_TRUE(harness->click("📎 report.pdf  ×"));
    harness->frames(1);
    EXPECT_EQ(window().attachments, std::vector<std::filesystem::path>{"/home/ada/photo.jpg"});
    EXPECT_FALSE(shown("📎 report.pdf  ×"));
    EXPECT_TRUE(shown("📎 photo.jpg  ×"));
}

TEST_F(Compose, ManyChipsWrapInsideTheWindowAlsoWhileOneIsHovered) {
    open_compose();
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 8; ++i) files.push_back(fmt::format("/home/ada/quarterly-report-{}-final-version.pdf", i));
    dialog_answers.push_back(files);
    ASSERT_TRUE(harness->click("📎 Attach files…"));
    harness->frames(1);
    ImGuiWindow* compose = window_named("###compose1");
    ASSERT_NE(compose, nullptr);
    const float right = compose->Pos.x + compose->Size.x;
    // The wrapping is measured again with a chip hovered, because drawing the tooltip in the
    // middle of the row must not disturb the place of the chips after it.
    for (bool hover : {false, true}) {
        if (hover) {
            harness->move_mouse(*harness->center_of("📎 quarterly-report-0-final-version.pdf  ×"));
            harness->frames(2);
        }
        std::set<float> rows;
        for (const auto& i : harness->items()) {
            if (!i.label.starts_with("📎 quarterly")) continue;
            EXPECT_LE(i.max_x, right) << i.label << (hover ? " (hovered)" : "");
            // Chips in the same row share their top edge, so the number of different values is the
            // number of rows.
            rows.insert(i.min_y);
        }
        EXPECT_GT(rows.size(), 1u) << "the chips take several rows";
    }
}

TEST_F(Compose, TheSenderMenuAfterTheAccountWasRemoved) {
    open_compose();
    EXPECT_EQ(window().from, "a");
    app().remove_account("a");
    harness->frames(2);
    // The window still names the removed account "a", which is no longer in the list, so the menu
    // shows an empty text. A new sender is set only by the pick from the menu below.
    EXPECT_EQ(sender_menu_text(app().accounts, window().from), "");
    ASSERT_TRUE(harness->click("##from1"));
    harness->frames(1);
    EXPECT_FALSE(shown("Test <a@example.com>"));
    ASSERT_TRUE(click_in_menu("b@example.com"));
    harness->frames(1);
    EXPECT_EQ(window().from, "b");
}

TEST_F(Compose, WhileSendingAttachingStaysAndTheErrorShows) {
    open_compose();
    // The flag is set directly and no sending runs behind it, so the state holds for the whole
    // test. An error and the "Sending…" text can be shown together.
    window().sending = true;
    window().error = "Couldn't send through smtp.example.com (timed out).";
    harness->frames(2);
    EXPECT_TRUE(shown("Sending…"));
    EXPECT_FALSE(shown("Send"));
    EXPECT_TRUE(shown("Couldn't send through smtp.example.com (timed out)."));
    dialog_answers.push_back({"/tmp/late.txt"});
    ASSERT_TRUE(harness->click("📎 Attach files…"));
    harness->frames(1);
    EXPECT_TRUE(shown("📎 late.txt  ×"));
}

TEST(ComposeLayout, BodyAreaHeight) {
    struct Case {
        // `free` is the space left in the window and `below` what the controls under the body
        // need. With 280 free and 40 below, 240 remain for a 900 high editor. With 50 free only 10
        // would remain, so the lower limit of four rows of 14, which is 56, applies. An editor of
        // 30 is lower than that limit and keeps its own height.
        float editor, free, below, height;
    } cases[] = {
        {210, 600, 40, 210}, // the editor's own height
        {900, 600, 40, 300}, // at most 300
        {900, 280, 40, 240}, // a small window keeps the buttons in view
        {900, 50, 40, 56},   // but never under four rows
        {30, 50, 40, 30},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(body_area_height(c.editor, c.free, c.below, 14), c.height) << c.free;
}

TEST_F(Compose, InTheSmallestWindowSendStaysInViewAsTheBodyGrows) {
    // The account is added here and not through open_compose(), because that helper starts the
    // window at the default size.
    f.add_account(test_account("a", "a@example.com"), "secret");
    start({820, 520});
    app().new_compose();
    harness->frames(3);
    std::string long_body;
    for (int i = 0; i < 60; ++i) long_body += fmt::format("line {}\n", i);
    app().composes[0].body = long_body;
    harness->frames(3);
    EXPECT_TRUE(visible("Send"));
    EXPECT_TRUE(visible("📎 Attach files…"));
    ImGuiWindow* compose = window_named("###compose1");
    ASSERT_NE(compose, nullptr);
    // With 60 lines in the body, a scroll range of 0 for the window shows that the body area takes
    // all the scrolling and the buttons keep their place.
    EXPECT_FLOAT_EQ(compose->ScrollMax.y, 0) << "the window itself does not scroll";
}

TEST_F(Compose, TheBodyIsFourteenRowsAndScrollsPastThreeHundred) {
    open_compose();
    ImGuiWindow* area = window_named("body1");
    ASSERT_NE(area, nullptr);
    const float rows = 14 * ImGui::GetFontSize();
    // Fourteen rows are the least an empty body gets; the area may be somewhat higher, up to the
    // limit of 300.
    EXPECT_GE(area->Size.y, rows);
    EXPECT_LE(area->Size.y, 300);
    std::string long_body;
    for (int i = 0; i < 60; ++i) long_body += fmt::format("line {}\n", i);
    window().body = long_body;
    // A window tall enough for the whole area (at its default size the area leaves room for Send).
    ImGui::SetWindowSize("New email###compose1", ImVec2(620, 700));
    harness->frames(3);
    // The toolkit keeps its window object between frames, so the pointer taken before the resize
    // shows the new size.
    EXPECT_FLOAT_EQ(area->Size.y, 300);
    EXPECT_GT(area->ScrollMax.y, 0);
}

} // namespace
