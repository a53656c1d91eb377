/*
 * Drives the mail app's state without a window, from choosing the database and starting workers to
 * reading, moving and sending mail, and checks the plain functions behind its texts and keys. The
 * fixture records each started worker, and draining a worker's queue by its index shows which
 * commands the app gave it and empties the queue for the next check. Results travel the other way:
 * a test puts them in a channel, and the app changes only when the matching drain or poll method
 * runs. The message list follows the same pattern, as it is read again only while list_dirty is
 * set. Where saving matters, a test opens the store anew and does not rely on the app's memory.
 */
#include "app/mail_app.hpp"
#include "app/mail_texts.hpp"
#include "support/mail_app_fixture.hpp"

#include <gtest/gtest.h>
#include "vantrel/test/scoped_env.hpp"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <system_error>

using namespace vantrel::mail;
using vantrel::test::MailFixture;
using vantrel::test::test_account;
using namespace std::chrono_literals;

namespace {

// Each row gives the two candidate paths and the one that must open. When neither can be opened,
// the error text must not be empty.
TEST(MailDatabase, OpensThePrimaryElseTheFallbackElseFails) {
    vantrel::test::TempDir dir;
    std::ofstream(dir / "file") << "not a folder";
    // Nothing here creates folder "a", so the first row passes only if opening the database also
    // makes its missing parent.
    const auto good = dir / "a" / "mail.db";
    const auto blocked = dir / "file" / "mail.db"; // the parent is a file
    struct Case {
        std::filesystem::path primary, fallback;
        std::optional<std::filesystem::path> opened;
    } cases[] = {
        {good, dir / "fb.db", good},
        {blocked, dir / "fb.db", dir / "fb.db"},
        {blocked, dir / "file" / "fb.db", std::nullopt},
        {blocked, {}, std::nullopt}, // no private temporary folder: no fallback
    };
    for (const auto& c : cases) {
        auto opened = open_mail_database(c.primary, c.fallback);
        ASSERT_EQ(opened.has_value(), c.opened.has_value()) << c.primary;
        if (opened) {
            EXPECT_EQ(opened->path, *c.opened);
        } else {
            EXPECT_FALSE(opened.error().empty());
        }
    }
}

TEST(MailDatabase, TheFallbackLivesOnlyInThePrivateTemporaryFolder) {
    vantrel::test::TempDir dir;
    std::filesystem::create_directory(dir / "runtime");
    // Access for the owner alone is what the XDG rules ask of a runtime folder.
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    std::ofstream(dir / "file") << "not a folder";
    {
        const vantrel::test::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "runtime").string());
        EXPECT_EQ(fallback_database_path(), dir / "runtime" / "vantrelmail-fallback.db");
    }
    // Both sources are now closed: there is no runtime folder, and TMPDIR is a file. The result is
    // an empty path, the same value that stands for "no fallback" in the table of the test above.
    const vantrel::test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
    const vantrel::test::ScopedEnv tmp("TMPDIR", (dir / "file").string()); // no private folder can be made there
    EXPECT_EQ(fallback_database_path(), std::filesystem::path());
}

// The extension is what counts, not the text ".eml" somewhere in the name. "note.eml.txt" ends in
// .txt, and a name that is only ".eml" has no extension under the standard path rules. With two
// matches the earlier argument wins.
TEST(EmlArgument, FirstArgumentWithTheExtensionInAnyCase) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> picked;
    } cases[] = {
        {{"/usr/bin/vantrelmail", "/tmp/Letter.EML"}, "/tmp/Letter.EML"},
        {{"vantrelmail", "a.txt", "b.eml", "c.eml"}, "b.eml"},
        {{"vantrelmail", "note.eml.txt"}, std::nullopt},
        {{"vantrelmail", "/tmp/.eml"}, std::nullopt},
        {{"vantrelmail", "/tmp/x/.."}, std::nullopt},
        {{"vantrelmail", "a.Eml"}, "a.Eml"},
        {{"prog.eml"}, "prog.eml"}, // the program path is tested like the rest
        {{"vantrelmail", "emlfile"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto picked = pick_eml_argument(c.args);
        EXPECT_EQ(picked ? std::optional<std::string>(picked->string()) : std::nullopt, c.picked) << c.args.back();
    }
}

// An empty store leads straight to the form. The list still starts out stale, so the first reload
// reads the store.
TEST(MailStart, NoAccountsOpensTheSetUpFormAndNoWorker) {
    MailFixture f;
    auto app = f.create();
    EXPECT_TRUE(app.setup.has_value());
    EXPECT_TRUE(app.workers.empty());
    EXPECT_TRUE(f.workers->started.empty());
    EXPECT_TRUE(app.list_dirty);
    EXPECT_EQ(app.db_path, f.db_path());
}

// Only "a" has a usable password and gets a worker. "b" had a browser token and "c" has no secret
// at all, and both end with the same request to enter the password again.
TEST(MailStart, AccountsWithAndWithoutPasswordsAndBrowserSignIn) {
    MailFixture f;
    auto browser = test_account("b", "b@example.com");
    browser.auth = AuthMethod::Browser;
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_account(browser, "old-token");
    f.add_account(test_account("c", "c@example.com"), std::nullopt);
    auto app = f.create();

    EXPECT_FALSE(app.setup.has_value());
    ASSERT_EQ(f.workers->started.size(), 1u);
    EXPECT_EQ(f.workers->started[0].first, "a");
    EXPECT_EQ(app.workers.count("a"), 1u);
    for (const char* id : {"b", "c"}) {
        EXPECT_EQ(app.workers.count(id), 0u) << id;
        // The count is asserted before the lookup because operator[] would insert an empty status
        // for an id that has none.
        ASSERT_EQ(app.statuses.count(id), 1u) << id;
        EXPECT_EQ(app.statuses[id].text, "Password missing: choose Account settings to enter it again.");
        EXPECT_TRUE(app.statuses[id].is_error);
    }
    // The browser account is a password account again, in memory and in the store.
    auto stored = f.open_store().store.load_accounts();
    // Checking memory and store together catches a change that was made in only one of them, which
    // would come back or vanish at the next start.
    for (const auto* list : {&app.accounts, &stored}) {
        auto it = std::find_if(list->begin(), list->end(), [](const Account& a) { return a.id == "b"; });
        ASSERT_NE(it, list->end());
        EXPECT_EQ(it->auth, AuthMethod::Password);
    }
    // The old token must not stay behind, or it would be taken for the account's password now that
    // the account uses one.
    EXPECT_FALSE(f.secrets().get("b").has_value());
}

TEST(MailStart, StartingAWorkerTwiceStopsTheFirst) {
    MailFixture f;
    f.add_account(test_account("a", "a@example.com"), "secret");
    auto app = f.create();
    // Creating the app has already started a worker for this account. The map holds one worker per
    // account id and stays at one entry, while the fixture counts both starts: index 0 is the old
    // worker, index 1 its successor.
    app.start_account_worker(app.accounts.front());
    ASSERT_EQ(f.workers->started.size(), 2u);
    EXPECT_EQ(app.workers.size(), 1u);
    auto first = f.workers->drain(0);
    // The old worker keeps the check from its own start and then receives Stop, so it is told to
    // end and not merely dropped from the map.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<command::Check>(first[0]));
    EXPECT_TRUE(std::holds_alternative<command::Stop>(first[1]));
    auto second = f.workers->drain(1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<command::Check>(second[0]));
}

TEST(MailStart, AWorkerThreadThatCannotStartLeavesTheAccountWithoutOne) {
    MailFixture f;
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_message("a", 1, "Kept", "body");
    // This starter throws the error std::thread throws when the system has no thread to give.
    // Creation must survive it, and the mail already stored must still be listed.
    WorkerStarter failing = [](const Account&, std::string, const std::filesystem::path&, vantrel::Sender<MailEvent>,
                               Repaint) -> WorkerHandle {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    auto app = MailApp::create(f.open_store(), f.secrets(), [] {}, failing);
    EXPECT_TRUE(app.workers.empty());
    ASSERT_EQ(app.accounts.size(), 1u);
    app.reload_list_if_dirty();
    EXPECT_EQ(app.rows.size(), 1u);
}

// Each test starts with one account, two unread messages and a loaded list. The body of "first" is
// stored, that of "second" has still to be fetched.
class MailLogic : public ::testing::Test {
protected:
    MailFixture f;
    std::int64_t first = 0, second = 0;
    // The app is optional because it can be created only after SetUp has filled the store.
    // Standing after f, it is also destroyed before the fixture it was made from.
    std::optional<MailApp> app;

    void SetUp() override {
        f.add_account(test_account("a", "a@example.com"), "secret");
        // The dates lie 100 seconds apart, so the newest-first list shows "second" in row 0 and
        // "first" in row 1.
        first = f.add_message("a", 1, "Quarterly report", "Numbers inside", false, 1700000000);
        second = f.add_message("a", 2, "Lunch plans", "Pizza?", true, 1700000100);
        app.emplace(f.create());
        app->reload_list_if_dirty();
        (void)f.workers->drain(0); // the start-up check
    }
    // This only queues the event. A test must call drain_worker_events before it can see an
    // effect.
    void send(MailEvent e) { app->event_tx.send(std::move(e)); }
};

TEST_F(MailLogic, ListIsLoadedNewestFirstOnlyWhenStale) {
    ASSERT_EQ(app->rows.size(), 2u);
    EXPECT_EQ(app->rows[0].id, second);
    EXPECT_FALSE(app->list_dirty);
    // The message goes into the store without the app being told, so the next reload does nothing
    // and two rows remain. Only the ListChanged event marks the list stale and lets the third row
    // in.
    f.add_message("a", 3, "Later", "x", false, 1700000200);
    app->reload_list_if_dirty();
    EXPECT_EQ(app->rows.size(), 2u);
    send({.account = "a", .kind = MailEventKind::ListChanged});
    app->drain_worker_events();
    EXPECT_TRUE(app->list_dirty);
    app->reload_list_if_dirty();
    EXPECT_EQ(app->rows.size(), 3u);
}

TEST_F(MailLogic, StatusEventsReplaceTheAccountStatus) {
    // Both events wait in the channel and are handled in one drain, in the order sent, so the
    // later one stands.
    send({.account = "a", .kind = MailEventKind::Status, .text = "Checking…", .is_error = false});
    send({.account = "a", .kind = MailEventKind::Status, .text = "Can't connect", .is_error = true});
    app->drain_worker_events();
    EXPECT_EQ(app->statuses["a"].text, "Can't connect");
    EXPECT_TRUE(app->statuses["a"].is_error);
}

TEST_F(MailLogic, SelectingAnUnfetchedMessageAsksForItsBodyAndMarksItRead) {
    app->select_message(second);
    ASSERT_TRUE(app->reading.has_value());
    EXPECT_FALSE(app->reading->body.has_value());
    auto sent = f.workers->drain(0);
    // The order is fixed: the body is asked for first, then the read mark is passed on. The
    // commands name the message differently, FetchBody by its id in the store and SetFlags by
    // folder and number there.
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<command::FetchBody>(sent[0]));
    EXPECT_EQ(std::get<command::FetchBody>(sent[0]).id, second);
    ASSERT_TRUE(std::holds_alternative<command::SetFlags>(sent[1]));
    EXPECT_EQ(std::get<command::SetFlags>(sent[1]).items, (std::vector<MessageRef>{{"INBOX", 2}}));
    // The store is marked at once, before any answer from the worker.
    EXPECT_TRUE(f.open_store().store.message(second)->seen);

    // A fetched message asks for nothing more.
    app->select_message(first);
    auto again = f.workers->drain(0);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<command::SetFlags>(again[0]));
    EXPECT_EQ(app->reading->body, std::optional<std::string>("Numbers inside"));
}

TEST_F(MailLogic, BodyReadyReloadsThePaneOnlyForTheSelectedMessage) {
    app->select_message(second);
    {
        // The body is stored before either event is sent. If the event for "first" wrongly
        // reloaded the pane, the new text would already show up in the check after it.
        auto store = f.open_store();
        ParsedMessage parsed;
        parsed.text = "Pizza at noon";
        ASSERT_TRUE(store.store.store_body(second, parsed, "raw"));
    }
    send({.account = "a", .kind = MailEventKind::BodyReady, .id = first});
    app->drain_worker_events();
    EXPECT_FALSE(app->reading->body.has_value());
    send({.account = "a", .kind = MailEventKind::BodyReady, .id = second});
    app->drain_worker_events();
    EXPECT_EQ(app->reading->body, std::optional<std::string>("Pizza at noon"));
    EXPECT_TRUE(app->list_dirty);
}

TEST_F(MailLogic, ReloadClearsADeletedSelectionButKeepsOneOutsideTheSearch) {
    app->select_message(first);
    // The search hides "first" from the rows, yet it stays selected and open. What clears a
    // selection is the message being gone from the store, not its absence from the list.
    app->search_text = "Lunch";
    app->list_dirty = true;
    app->reload_list_if_dirty();
    ASSERT_EQ(app->rows.size(), 1u);
    EXPECT_EQ(app->selected, first);
    EXPECT_TRUE(app->reading.has_value());

    // The message is deleted through a separately opened store, so the app learns of it only at
    // the next reload.
    ASSERT_TRUE(f.open_store().store.delete_message(first));
    app->list_dirty = true;
    app->reload_list_if_dirty();
    EXPECT_FALSE(app->selected.has_value());
    EXPECT_FALSE(app->reading.has_value());
}

TEST_F(MailLogic, RefreshAndNewComposeAndSendResults) {
    app->refresh_all();
    auto sent = f.workers->drain(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<command::Check>(sent[0]));

    app->new_compose();
    app->new_compose();
    ASSERT_EQ(app->composes.size(), 2u);
    EXPECT_EQ(app->composes[0].from, "a");
    EXPECT_NE(app->composes[0].id, app->composes[1].id);
    app->composes[0].sending = app->composes[1].sending = true;
    // The results arrive in the opposite order to the windows, so they can be matched only by id.
    // The success removes its window, which leaves the failed one at index 0 with its error. The
    // failure is told in the window and the success in the status line.
    app->send_tx.send(SendResult{app->composes[1].id, std::unexpected(std::string("Server said no"))});
    app->send_tx.send(SendResult{app->composes[0].id, {}});
    app->drain_send_results();
    ASSERT_EQ(app->composes.size(), 1u);
    EXPECT_FALSE(app->composes[0].sending);
    EXPECT_EQ(app->composes[0].error, std::optional<std::string>("Server said no"));
    ASSERT_TRUE(app->status.has_value());
    EXPECT_EQ(app->status->text, "Sent");
    EXPECT_FALSE(app->status->is_error);
}

TEST_F(MailLogic, AWindowClosedWhileSendingComesBackWhenTheSendFails) {
    // Closed after Send: the user counts on the message going out. A success lets it go; a failure
    // must bring the message back with the reason, or it is lost without a word.
    for (bool fails : {false, true}) {
        app->composes.clear();
        app->new_compose();
        auto& window = app->composes.back();
        window.body = "This text must not be lost.";
        window.sending = true;
        window.open = false;
        // The id is copied first, because draining the result may erase the window that the
        // reference points to.
        const auto id = window.id;
        SendResult result{id, {}};
        if (fails) result.result = std::unexpected(std::string("Couldn't send through smtp.example.com (timed out)."));
        app->send_tx.send(std::move(result));
        app->drain_send_results();
        if (!fails) {
            EXPECT_TRUE(app->composes.empty());
            continue;
        }
        ASSERT_EQ(app->composes.size(), 1u);
        const auto& back = app->composes[0];
        EXPECT_EQ(back.id, id);
        EXPECT_TRUE(back.open) << "shown again";
        EXPECT_FALSE(back.sending);
        EXPECT_EQ(back.body, "This text must not be lost.");
        EXPECT_EQ(back.error, std::optional<std::string>("Couldn't send through smtp.example.com (timed out)."));
    }
}

TEST_F(MailLogic, SignInResultSavesTheAccountAndStartsItsWorker) {
    // The test keeps the sending end and gives the receiving end to the form, standing in for the
    // thread that checks the sign-in.
    auto [tx, rx] = vantrel::channel<CheckResult>();
    app->setup = SetupWindow{};
    app->setup->check_rx = std::move(rx);
    app->setup->checking = true;
    auto edited = test_account("a", "a@example.com");
    edited.name = "Renamed";
    // The result is in the channel before the poll, so a single poll is enough to finish the
    // sign-in.
    tx.send(CheckSuccess{edited, "new-secret"});
    app->poll_sign_in_check(MonoClock::now());
    EXPECT_FALSE(app->setup.has_value());
    // The id matches a known account, so that account is replaced and no second one is added.
    ASSERT_EQ(app->accounts.size(), 1u);
    EXPECT_EQ(app->accounts[0].name, "Renamed");
    EXPECT_EQ(f.secrets().get("a"), std::optional<std::string>("new-secret"));
    ASSERT_EQ(f.workers->started.size(), 2u);
    // The running worker was started with the old password. It is stopped, and a second start
    // follows for the changed account.
    auto old = f.workers->drain(0);
    ASSERT_FALSE(old.empty());
    EXPECT_TRUE(std::holds_alternative<command::Stop>(old.back()));
    EXPECT_EQ(app->status->text, "a@example.com added. Your mail is on its way.");
}

TEST_F(MailLogic, SendRequestChecksAccountMessageAndPasswordFirst) {
    std::vector<SendArgs> started;
    // The starter only records its arguments. No result ever comes back, so a started send stays
    // marked as sending until the test clears it.
    app->send_starter = [&](SendArgs args) { started.push_back(std::move(args)); };
    app->new_compose();
    // This reference stays valid to the end, as no window is added or removed after it.
    auto& window = app->composes.back();
    window.to = "bob@example.com";
    window.subject = "Hi";
    struct Case {
        std::string from;
        bool forget_password;
        std::optional<std::string> error;
    } cases[] = {
        {"gone", false, "Choose the account to send from."},
        {"a", true, "The password for this account is missing: open Account settings."},
        {"a", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The same window goes through all three cases, so the last one also shows that a
        // successful request clears the error left by the case before. Its password has to be put
        // back because the second case removed it.
        window.from = c.from;
        if (c.forget_password) f.secrets().remove("a");
        else (void)f.secrets().set("a", "secret");
        app->request_send(window.id);
        EXPECT_EQ(window.error, c.error) << c.from;
        EXPECT_EQ(window.sending, !c.error.has_value());
    }
    // One start for three requests proves that the two refused ones never reached the starter.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].password, "secret");
    EXPECT_EQ(started[0].sent_folder, std::optional<std::string>("Sent"));
    EXPECT_TRUE(started[0].worker.has_value());
    EXPECT_EQ(started[0].compose.subject, "Hi");

    // Account and password are in order now, so the unusable recipient is the only reason left for
    // a refusal.
    window.sending = false;
    window.to = "not an address";
    app->request_send(window.id);
    EXPECT_TRUE(window.error.has_value());
    EXPECT_FALSE(window.sending);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(MailLogic, AtExitSendsStillRunningAreAwaitedAndFailuresReported) {
    std::vector<std::thread> threads;
    std::atomic<bool> released{false};
    // First send succeeds late, second fails late, third answers only after the wait.
    app->send_starter = [&](SendArgs args) {
        const auto subject = args.compose.subject;
        if (subject == "never") {
            // This thread holds the send's arguments, and with them the results channel, without
            // answering. The wait therefore has to run to its deadline and cannot end early on a
            // closed channel.
            threads.emplace_back([keep = std::move(args), &released]() mutable {
                while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            return;
        }
        threads.emplace_back([args = std::move(args), subject]() mutable {
            // The answers come after 50 ms, well inside the two seconds allowed, so finish_sends
            // must really wait for them and not just collect what is already there.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SendResult r{args.compose.id, {}};
            if (subject == "fails") r.result = std::unexpected(std::string("Login denied"));
            args.results.send(std::move(r));
        });
    };
    for (const char* subject : {"late", "fails", "never"}) {
        app->new_compose();
        auto& window = app->composes.back();
        window.to = "bob@example.com";
        window.subject = subject;
        app->request_send(window.id);
        ASSERT_TRUE(window.sending) << subject;
    }
    const auto problems = app->finish_sends(MonoClock::now() + std::chrono::seconds(2));
    // The unanswered send is let go only after finish_sends has returned. The threads must be
    // joined before the vector goes, since destroying a running std::thread ends the program.
    released = true;
    for (auto& t : threads) t.join();
    // The list names the failed send with its reason and the one still running at the deadline.
    // The successful send is left out.
    EXPECT_EQ(problems, (std::vector<std::string>{"\"fails\" was not sent: Login denied",
                                                  "\"never\" was still being sent when the program closed"}));
    ASSERT_EQ(app->composes.size(), 2u) << "the sent message's window is gone";
}

TEST_F(MailLogic, AThreadThatCannotStartEndsTheSendOrCheckWithAnError) {
    // The exception leaves the starter the way a failed std::thread constructor would, so the app
    // has to catch it around the call.
    const auto no_thread = [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
    app->send_starter = [&](SendArgs) { no_thread(); };
    app->check_starter = [&](SignInCheckArgs) { no_thread(); };

    app->new_compose();
    auto& window = app->composes.back();
    window.to = "bob@example.com";
    window.subject = "Hi";
    app->request_send(window.id);
    // The flag must be taken back, as no thread exists that could ever send a result to clear it.
    EXPECT_FALSE(window.sending);
    ASSERT_TRUE(window.error.has_value());
    EXPECT_TRUE(window.error->starts_with("Couldn't start sending: ")) << *window.error;

    app->setup = SetupWindow{};
    app->setup->email = "new@example.org";
    app->setup->password = "pass";
    app->request_sign_in();
    EXPECT_FALSE(app->setup->checking);
    // The receiving end is dropped along with the flag, so later polls have nothing to wait for.
    EXPECT_FALSE(app->setup->check_rx.has_value());
    ASSERT_TRUE(app->setup->error.has_value());
    EXPECT_TRUE(app->setup->error->starts_with("Couldn't start the sign-in check: ")) << *app->setup->error;
}

TEST_F(MailLogic, SignInRequestEditsAKnownAddressAndRefusesEmptyFields) {
    std::vector<SignInCheckArgs> started;
    app->check_starter = [&](SignInCheckArgs args) { started.push_back(std::move(args)); };
    // The signature is set only on the account in memory. Finding it in the request later shows
    // that the known account was taken over from there.
    app->accounts[0].signature = "Cheers";
    app->setup = SetupWindow{};
    app->setup->email = "a@example.com";
    app->request_sign_in();
    EXPECT_EQ(app->setup->error, std::optional<std::string>("Enter your email address and its password."));
    EXPECT_TRUE(started.empty());

    app->setup->email = "  A@Example.COM ";
    app->setup->password = " pass ";
    app->request_sign_in();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(app->setup->checking);
    EXPECT_FALSE(app->setup->error.has_value());
    EXPECT_EQ(started[0].account.id, "a");
    EXPECT_EQ(started[0].account.color, app->accounts[0].color);
    EXPECT_EQ(started[0].account.signature, "Cheers");
    EXPECT_EQ(started[0].account.email, "A@Example.COM");
    EXPECT_EQ(started[0].password, " pass ");
    EXPECT_FALSE(started[0].servers_edited);

    // An unknown address gets an id of its own. A server filled in by hand is used as given, and
    // servers_edited tells the check about it.
    app->setup->email = "new@example.org";
    app->setup->imap = Server{"mail.example.org", 993, Security::Tls};
    app->request_sign_in();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_NE(started[1].account.id, "a");
    EXPECT_EQ(started[1].account.imap.host, "mail.example.org");
    EXPECT_TRUE(started[1].servers_edited);
}

TEST_F(MailLogic, DeleteAndMoveTrashLocallySelectTheNeighbourAndTellTheWorker) {
    auto third = f.add_message("a", 3, "Newest", "x", false, 1700000200);
    app->list_dirty = true;
    app->reload_list_if_dirty(); // rows: third, second, first
    // With the rows third, second, first, the selection is now in the middle and has a neighbour
    // on both sides.
    app->select_message(second);
    (void)f.workers->drain(0);

    app->delete_selected();
    auto sent = f.workers->drain(0);
    // Selecting the neighbour can queue further commands, so only the first one is examined here.
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(std::holds_alternative<command::Trash>(sent[0]));
    EXPECT_EQ(std::get<command::Trash>(sent[0]).items, (std::vector<MessageRef>{{"INBOX", 2}}));
    EXPECT_EQ(app->selected, first); // the row after it
    // The message leaves the store at once, without waiting for the worker to report back.
    EXPECT_FALSE(f.open_store().store.message(second).has_value());
    app->reload_list_if_dirty();

    // The last row falls back to the one before it.
    app->move_message(app->reading->summary, "Sent");
    // The rows were third and first, with "first" selected at the end. As nothing follows it, the
    // selection goes up to "third".
    sent = f.workers->drain(0);
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(std::holds_alternative<command::Move>(sent[0]));
    EXPECT_EQ(std::get<command::Move>(sent[0]).to, "Sent");
    EXPECT_EQ(app->selected, third);
    app->reload_list_if_dirty();

    // Moving into its own folder does nothing.
    app->move_message(app->reading->summary, "INBOX");
    // An empty queue shows that the move was dropped before it reached the worker, and the
    // selection stays where it was.
    EXPECT_TRUE(f.workers->drain(0).empty());
    EXPECT_EQ(app->selected, third);

    auto now = MonoClock::now();
    // The account has no folder with this role, so the request ends in an error message and the
    // selected message is left alone.
    app->move_to_role("archive", now);
    ASSERT_TRUE(app->status.has_value());
    EXPECT_EQ(app->status->text, "This account has no archive folder.");
    EXPECT_TRUE(app->status->is_error);
    EXPECT_EQ(app->selected, third);

    // The only row left: nothing is selected after it goes.
    app->delete_selected();
    EXPECT_FALSE(app->selected.has_value());
    EXPECT_FALSE(app->reading.has_value());
}

TEST_F(MailLogic, FlagChangesTheStoreThePaneAndTheWorker) {
    app->select_message(first);
    (void)f.workers->drain(0);
    // The read mark set by opening the message must survive, as must the body in the pane.
    // Changing one flag updates the open message without closing or emptying it.
    app->set_flag(app->reading->summary, MessageFlag::Flagged, true);
    EXPECT_TRUE(app->reading->summary.flagged);
    EXPECT_TRUE(app->reading->summary.seen);
    EXPECT_EQ(app->reading->body, std::optional<std::string>("Numbers inside"));
    auto sent = f.workers->drain(0);
    // The command for the read mark was drained above, so the one left is the command for the
    // flag.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<command::SetFlags>(sent[0]).flag, MessageFlag::Flagged);
    EXPECT_TRUE(f.open_store().store.message(first)->flagged);
}

TEST(MailNavigation, StepsAndTargets) {
    // Keys held together give one step and are not added up: up with k is -1, not -2. When both
    // directions are held, down wins.
    struct StepCase {
        ListKeys keys;
        int step;
    } steps[] = {
        {{}, 0},
        {{.down = true}, 1},
        {{.j = true}, 1},
        {{.up = true}, -1},
        {{.k = true}, -1},
        {{.down = true, .up = true}, 1},
        {{.up = true, .k = true}, -1},
    };
    for (const auto& c : steps) EXPECT_EQ(navigation_step(c.keys), c.step);

    std::vector<MessageSummary> rows(3);
    rows[0].id = 10;
    rows[1].id = 20;
    rows[2].id = 30;
    // A target is a row index, not an id. From id 10 a step of 1 leads to index 1, and steps past
    // either end stay on the end row: id 30 with step 1 gives index 2. Without a selection, or
    // with an id not in the list such as 99, the first row is taken. A step of 0 gives no target.
    struct Case {
        std::optional<std::int64_t> selected;
        int step;
        std::optional<std::size_t> target;
    } cases[] = {
        {std::nullopt, 1, 0}, {std::nullopt, -1, 0}, {10, -1, 0}, {10, 1, 1},
        {30, 1, 2},           {20, -1, 0},           {99, 1, 0},  {20, 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(navigation_target(rows, c.selected, c.step), c.target);
    // With no rows there is no index to give, not even 0.
    EXPECT_EQ(navigation_target({}, std::nullopt, 1), std::nullopt);
}

TEST(MailShortcuts, ReplyAllIsTestedBeforeReply) {
    auto table = mail_shortcuts();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].action, ShortcutAction::NewCompose);
    EXPECT_EQ(table[0].key, vantrel::gui::Key::N);
    EXPECT_FALSE(table[0].held.shift);
    EXPECT_EQ(table[1].action, ShortcutAction::ReplyAll);
    EXPECT_TRUE(table[1].held.shift);
    EXPECT_EQ(table[2].action, ShortcutAction::Reply);
    // Both replies use R, so Shift alone tells them apart. Reply all needs it held and Reply needs
    // it up, and thus one key press can't match both.
    EXPECT_EQ(table[1].key, table[2].key);
    EXPECT_EQ(table[2].key, vantrel::gui::Key::R);
    EXPECT_TRUE(table[2].not_held.shift);
}

TEST(MailTexts, StatusLineShowsForSixSeconds) {
    auto now = MonoClock::now();
    // The limit itself is excluded: at 5900 ms the line is still shown, at exactly 6000 ms the
    // standing note is back. The tone follows is_error.
    struct Case {
        std::optional<StatusLine> status;
        StatusBarText shown;
    } cases[] = {
        {std::nullopt, {"Your mail stays on this computer.", StatusBarText::Tone::Note}},
        {StatusLine{"Sent", false, now - 5900ms}, {"Sent", StatusBarText::Tone::Success}},
        {StatusLine{"Sent", false, now - 6000ms}, {"Your mail stays on this computer.", StatusBarText::Tone::Note}},
        {StatusLine{"Failed", true, now - 1s}, {"Failed", StatusBarText::Tone::Error}},
    };
    for (const auto& c : cases) EXPECT_EQ(status_bar_text(c.status, now), c.shown);
}

TEST(MailTexts, DatesInLocalTime) {
    // The labels use local time, so the zone is fixed to make the expected hours hold on every
    // machine. tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::int64_t now = 1718800000; // Wed 19 Jun 2024 12:26:40 UTC
    // The label gets coarser with age: the time for today, the weekday for recent days, day and
    // month within the same year, and the full date before that. Three days before Wednesday 19
    // June is Sunday 16 June, hence "Sun".
    struct Case {
        std::int64_t when;
        std::string label;
    } cases[] = {
        {now - 3600, "11:26"},
        {now + 86400, "12:26"},        // tomorrow shows its time
        {now - 3 * 86400, "Sun"},
        {1709769600, "7 Mar"},          // 7 Mar 2024
        {1678147200, "07/03/2023"},
        {0, "01/01/1970"},
    };
    for (const auto& c : cases) EXPECT_EQ(list_date_label(c.when, now), c.label) << c.when;
    EXPECT_EQ(long_date(1678199100), "Tue, 7 Mar 2023 at 14:25");
    // So large a count of seconds leads to a year that doesn't fit the calendar fields of the C
    // library. The label is then empty instead of showing a wrong date.
    EXPECT_EQ(list_date_label(std::numeric_limits<std::int64_t>::max(), now), "");
}

TEST(MailTexts, EmptyListBodyLinesLinksAndSender) {
    EXPECT_EQ(empty_list_text(true, false), "Add an email account to see your mail here.");
    EXPECT_EQ(empty_list_text(false, false), "No messages match your search.");
    EXPECT_EQ(empty_list_text(false, true), "Nothing here.");

    // Both kinds of line ending are removed and the blank line in the middle is kept. The final
    // line break doesn't add an empty line, so four lines come out.
    EXPECT_EQ(body_lines("a\r\nb\n\nc\n"), (std::vector<std::string_view>{"a", "b", "", "c"}));
    EXPECT_EQ(body_lines(""), std::vector<std::string_view>{});

    // Closing punctuation after a link is cut off repeatedly, so ")." goes as a whole, while a
    // slash at the end stays. The scheme must be in small letters and stand at the very start of
    // the word.
    struct LinkCase {
        std::string_view word;
        std::optional<std::string_view> target;
    } links[] = {
        {"https://example.com/a).", "https://example.com/a"},
        {"http://", "http://"},
        {"HTTP://example.com", std::nullopt},
        {"(https://x.org)", std::nullopt},
        {"http://x.org/>],", "http://x.org/"},
    };
    for (const auto& c : links) EXPECT_EQ(link_target(c.word), c.target) << c.word;

    EXPECT_EQ(sender_line("Ada", "ada@example.com"), "Ada  <ada@example.com>");
    EXPECT_EQ(sender_line("", "ada@example.com"), "ada@example.com");
    // The name comes first, then the address, and "?" if both are empty. Capitals follow Unicode
    // rules, so the result may be two letters, as "ß" becomes "SS".
    EXPECT_EQ(avatar_initial("", "ada@example.com"), "A");
    EXPECT_EQ(avatar_initial("", ""), "?");
    EXPECT_EQ(avatar_initial("ßen", ""), "SS");
    EXPECT_EQ(avatar_initial("émile", ""), "É");

    EXPECT_EQ(attachments_heading(1), "1 attachment");
    EXPECT_EQ(attachments_heading(3), "3 attachments");

    MessageSummary s;
    s.to_list = "a@x";
    EXPECT_EQ(recipients_text(s), "a@x");
    // The Cc part appears only once there is someone in it, so a message without copies shows no
    // empty "Cc:".
    s.cc_list = "b@x";
    EXPECT_EQ(recipients_text(s), "a@x · Cc: b@x");
}

} // namespace
