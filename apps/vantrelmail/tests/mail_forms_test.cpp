// The compose and set-up forms' logic, without a window.
#include "account/providers.hpp"
#include "app/compose_form.hpp"
#include "app/setup_form.hpp"
#include "compose/outgoing_message.hpp"
#include "support/mail_app_fixture.hpp"

#include <gtest/gtest.h>

using namespace vantrel::mail;
using vantrel::test::MailFixture;
using vantrel::test::test_account;

namespace {

// The fragment is the part behind the last ',' or ';' with blanks trimmed. Suggestions need at
// least two characters and no '@' in it. Characters are counted, not bytes: "é" is two bytes but
// one character and gives none, while "éa" is enough.
TEST(ComposeSuggestions, FragmentRule) {
    struct Case {
        std::string to;
        std::string_view fragment;
        bool suggest;
    } cases[] = {
        {"ada@example.com, jo", "jo", true},     // a complete address, ", " and two letters
        {"j", "j", false},                       // one letter matches too much
        {"ada@example.com, jo@ex", "jo@ex", false},
        {"ada@example.com, ", "", false},        // ending in ", ": nothing being typed
        {"", "", false},
        {"ada@example.com; bo ", "bo", true},    // ';' separates too, blanks are trimmed
        {"ada,bob;  \t cy", "cy", true},
        {"é", "é", false},                       // one character of two bytes
        {"éa", "éa", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(last_recipient(c.to), c.fragment) << c.to;
        EXPECT_EQ(wants_suggestions(last_recipient(c.to)), c.suggest) << c.to;
    }
}

TEST(ComposeSuggestions, ChoosingOneRewritesTo) {
    struct Case {
        std::string to, chosen, result;
    } cases[] = {
        {"ada@example.com, jo", "john@example.com", "ada@example.com, john@example.com, "},
        {"jo", "john@example.com", "john@example.com, "},
        {"a@x.org;b@y.org ;  jo", "john@example.com", "a@x.org, b@y.org, john@example.com, "},
        {" , ;; jo", "john@example.com", "john@example.com, "}, // empty pieces are dropped
        {"", "john@example.com", "john@example.com, "},
    };
    for (const auto& c : cases) EXPECT_EQ(apply_suggestion(c.to, c.chosen), c.result) << c.to;
}

TEST(ComposeSuggestions, AChosenSenderWhoseNameHoldsACommaStaysOneRecipient) {
    // Senders are listed as "name <address>" with the name as received; "Byron, George" would
    // split into two recipients when the message is sent. Such a name goes into To quoted.
    struct Case {
        std::string chosen, result;
        // What split_recipients must read back from the result. The closing ", " must not add an
        // empty recipient.
        std::vector<Mailbox> recipients;
    } cases[] = {
        {"Byron, George <george@example.org>", "\"Byron, George\" <george@example.org>, ",
         {{"Byron, George", "george@example.org"}}},
        {"Ops; Night <ops@example.org>", "\"Ops; Night\" <ops@example.org>, ", {{"Ops; Night", "ops@example.org"}}},
        {"Ada (work) <ada@example.org>", "\"Ada (work)\" <ada@example.org>, ", {{"Ada (work)", "ada@example.org"}}},
        {"Say \"hi\", Bo <bo@example.org>", "\"Say hi, Bo\" <bo@example.org>, ", {{"Say hi, Bo", "bo@example.org"}}},
        // Names that already read as a name stay as they are.
        {"Ada B. Lovelace <ada@example.org>", "Ada B. Lovelace <ada@example.org>, ", {{"Ada B. Lovelace", "ada@example.org"}}},
        {"José Müller <jm@example.org>", "José Müller <jm@example.org>, ", {{"José Müller", "jm@example.org"}}},
        {"adam@example.net", "adam@example.net, ", {{"", "adam@example.net"}}},
    };
    for (const auto& c : cases) {
        // "By" stands for the typed fragment and must vanish entirely. In the case of Say "hi", Bo
        // the inner quotes are dropped as well, because they would end the quoted name early.
        const auto to = apply_suggestion("By", c.chosen);
        EXPECT_EQ(to, c.result) << c.chosen;
        auto recipients = split_recipients(to);
        // The value may be read only when the split succeeded, so a failure stops here and shows
        // the error text.
        ASSERT_TRUE(recipients) << recipients.error();
        EXPECT_EQ(*recipients, c.recipients) << c.chosen;
    }
    // A later suggestion keeps the quoted name whole.
    const auto two = apply_suggestion("\"Byron, George\" <george@example.org>, ad", "Ada Lovelace <ada@example.org>");
    // The comma inside the quotes is not a separator. Cutting at each comma would break the first
    // recipient into "Byron and George".
    EXPECT_EQ(two, "\"Byron, George\" <george@example.org>, Ada Lovelace <ada@example.org>, ");
    EXPECT_EQ(split_recipients(two)->size(), 2u);
}

TEST(ComposeSuggestions, EveryWindowGetsItsListFromTheStore) {
    MailFixture f;
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.add_message("a", 1, "Hello", "x"); // from ada@example.com
    auto opened = f.open_store();
    // Window ids are drawn from this counter. They have to differ, since the suggestions come back
    // in a map keyed by id.
    std::uint64_t next = 1;
    std::vector<ComposeWindow> windows;
    // The fragments are "ad", "a", "ada@" and an empty one. Only the first passes the fragment
    // rule: the second is too short, the third holds an '@', and the last has nothing typed yet.
    for (const char* to : {"bob@example.org, ad", "a", "ada@", "bob@example.org, "}) {
        windows.push_back(new_compose_window(next));
        windows.back().to = to;
    }
    const auto map = compose_suggestions(windows, opened.store);
    // Windows without suggestions have an entry too, with an empty list, so a lookup by window id
    // finds one for each window.
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at(windows[0].id), std::vector<std::string>{"Ada Byron <ada@example.com>"});
    for (std::size_t i = 1; i < windows.size(); ++i) EXPECT_TRUE(map.at(windows[i].id).empty()) << windows[i].to;
}

TEST(ComposeSuggestions, TheCacheGivesTheStoresListsAsTheMessagesChange) {
    MailFixture f;
    f.add_account(test_account("a", "a@example.com"), "secret");
    const auto first = f.add_message("a", 1, "Hello", "x"); // from Ada Byron <ada@example.com>
    auto opened = f.open_store();
    SuggestionCache cache;
    // Compares the cache with a direct query under the same limit, including the order of the
    // names. It is called again after each change, when a list kept from before would no longer
    // match.
    auto same = [&](const char* fragment) {
        EXPECT_EQ(cache.suggestions(opened.store, fragment), opened.store.suggest_contacts(fragment, suggestion_limit))
            << fragment;
    };
    same("ad");
    same("by");
    // Stored through another connection, as a worker does.
    f.add_raw_message("a", "INBOX", 2, "From: Adam Smith <adam@example.org>\r\nSubject: Hi\r\n\r\nHi\r\n");
    same("ad");
    // same() would also pass if cache and store both missed the new message, so the number is
    // fixed here: Ada and Adam.
    EXPECT_EQ(cache.suggestions(opened.store, "ad").size(), 2u);
    // Deleted through this very connection, as the window does.
    ASSERT_TRUE(opened.store.delete_message(first));
    same("ad");
    same("by");
    // Only the deleted message came from Ada Byron, so "by" has no match left. The cached list
    // from the earlier call must not survive.
    EXPECT_TRUE(cache.suggestions(opened.store, "by").empty());
}

// The account is looked up by id. With a name the text is "name <address>", without one it is the
// bare address, and an id that matches no account gives an empty text.
TEST(ComposeForm, SenderTexts) {
    Account named = test_account("a", "a@example.com");
    named.name = "Ada Byron";
    Account bare = test_account("b", "b@example.com");
    bare.name.clear();
    const std::vector<Account> accounts{named, bare};
    struct Case {
        std::string from, shown;
    } cases[] = {
        {"a", "Ada Byron <a@example.com>"},
        {"b", "b@example.com"},
        {"gone", ""}, // the sender account was removed
    };
    for (const auto& c : cases) EXPECT_EQ(sender_menu_text(accounts, c.from), c.shown) << c.from;
    EXPECT_EQ(sender_label(bare), "b@example.com");
}

// The label shows the last named part of the path. A trailing "/" or "/." is passed over, so
// "/home/ada/photos/" still shows "photos", where the plain filename() of that path would be
// empty. The root, written as "/" or as "/home/..", has no name and leaves the middle of the label
// blank.
TEST(ComposeForm, AttachmentChips) {
    struct Case {
        std::filesystem::path path;
        std::string label;
    } cases[] = {
        {"/home/ada/report.pdf", "📎 report.pdf  ×"},
        {"notes.txt", "📎 notes.txt  ×"},
        {"/home/ada/photos/", "📎 photos  ×"},
        {"/home/ada/photos/.", "📎 photos  ×"},
        {"/", "📎   ×"},
        {"/home/..", "📎   ×"},
        {"/tmp/\xff.txt", "📎 \xEF\xBF\xBD.txt  ×"}, // an invalid byte is shown replaced
    };
    for (const auto& c : cases) EXPECT_EQ(attachment_chip_label(c.path), c.label) << c.path;

    std::uint64_t next = 1;
    ComposeWindow window = new_compose_window(next);
    window.attachments = {"/a/one", "/a/two", "/a/three"};
    // The index counts from zero, so 1 takes out "/a/two" and the others keep their order.
    remove_attachment(window, 1);
    EXPECT_EQ(window.attachments, (std::vector<std::filesystem::path>{"/a/one", "/a/three"}));
    // With two attachments left, 5 lies past the end and nothing changes.
    remove_attachment(window, 5);
    EXPECT_EQ(window.attachments.size(), 2u);
}

// Accepts digits with at most one leading '+', and leading zeros, so "00993" is 993. Blanks, a
// minus sign and trailing letters are refused. The value must fit 16 bits: 65535 passes, 65536 and
// the long run of nines give nullopt instead of wrapping round. "0" is read as the number 0, which
// differs from unreadable text.
TEST(SetupForm, PortText) {
    struct Case {
        std::string_view text;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"993", 993},   {"+993", 993},  {"a", std::nullopt},    {"99a", std::nullopt},
        {"65536", std::nullopt},        {"65535", 65535},       {"0", 0},
        {"", std::nullopt},             {"+", std::nullopt},    {"++993", std::nullopt},
        {"-1", std::nullopt},           {" 993", std::nullopt}, {"00993", 993},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_port_text(c.text), c.port) << c.text;
}

// While provider holds detect_provider_choice, effective_provider works it out from the address at
// each call. The domain is compared without regard to case, and an empty or unknown one gives
// Other.
TEST(SetupForm, ProviderFollowsTheAddressUntilChosenAndAgainAfterAnEdit) {
    SetupWindow form;
    EXPECT_EQ(form.provider, detect_provider_choice);
    struct Case {
        std::string email;
        Provider detected;
    } cases[] = {
        {"me@gmail.com", Provider::Gmail},
        {"me@Outlook.com", Provider::Outlook},
        {"me@yahoo.co.jp", Provider::Yahoo},
        {"me@example.org", Provider::Other},
        {"", Provider::Other},
    };
    for (const auto& c : cases) {
        form.email = c.email;
        EXPECT_EQ(effective_provider(form), c.detected) << c.email;
    }

    form.email = "me@gmail.com";
    // Filled in beforehand so that the clearing done by choose_provider can be seen.
    form.imap = Server{"imap.example.org", 993, Security::Tls};
    // An explicit choice wins over the Gmail address. It also empties both server rows, which
    // belonged to the provider before it.
    choose_provider(form, Provider::Other);
    EXPECT_EQ(effective_provider(form), Provider::Other);
    EXPECT_FALSE(form.imap || form.smtp);

    form.imap = Server{"imap.example.org", 143, Security::StartTls};
    form.smtp = Server{"smtp.example.org", 587, Security::StartTls};
    form.email = "me@gmail.co";
    // Called after the address has changed. It returns the form to detection and drops both rows,
    // so servers entered for the old address are not used with the new one.
    email_edited(form);
    EXPECT_EQ(form.provider, detect_provider_choice);
    EXPECT_FALSE(form.imap || form.smtp);
    form.email = "me@gmail.com";
    // Had the earlier choice of Other survived the edit, this would still be Other.
    EXPECT_EQ(effective_provider(form), Provider::Gmail);
}

TEST(SetupForm, ServerRowsTakeThePresetsAndFollowAChangedAddress) {
    SetupWindow form;
    form.email = "Me@Example.ORG";
    fill_server_rows(form);
    EXPECT_EQ(form.imap, (Server{"imap.example.org", 993, Security::Tls}));
    EXPECT_EQ(form.smtp, (Server{"smtp.example.org", 465, Security::Tls}));

    // A row the user changed stays while the section is open.
    form.smtp->port = 587;
    fill_server_rows(form);
    EXPECT_EQ(form.smtp->port, 587);

    // Without email_edited the rows for example.org would still be there, and the second fill
    // would leave them alone.
    form.email = "me@gmail.com";
    email_edited(form);
    fill_server_rows(form);
    EXPECT_EQ(form.imap, preset_servers(Provider::Gmail, "gmail.com").first);
    EXPECT_EQ(form.smtp, preset_servers(Provider::Gmail, "gmail.com").second);

    // The choice empties the rows and the next fill takes the presets for Zoho. The address is
    // then changed without email_edited, because that call would undo the choice.
    choose_provider(form, Provider::Zoho);
    form.email = "me@company.in";
    fill_server_rows(form);
    EXPECT_EQ(form.imap, preset_servers(Provider::Zoho, "company.in").first);
}

// Blanks, control characters, DEL and an empty text are refused; an IPv4 address and an IPv6
// address in brackets pass. The case with a NUL gives its length of 6, since a string built from
// the bare literal would end at "imap".
TEST(SetupForm, HostNames) {
    struct Case {
        std::string host;
        bool valid;
    } cases[] = {
        {"imap.example.org", true},   {"127.0.0.1", true},         {"[::1]", true},
        {"", false},                  {"imap.example.org ", false}, {"imap example", false},
        {"imap\r\nA1 LOGOUT", false}, {"imap\n", false},            {std::string("imap\0x", 6), false},
        {"imap\t", false},            {"imap\x7f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_host_name(c.host), c.valid) << c.host;
}

// Address and password are checked first, then the host names. The outcome is either a plan with a
// finished account or the text to show the user.
TEST(SetupForm, SignInPlan) {
    const std::vector<Account> none;
    auto form_with = [](std::string email, std::string password) {
        SetupWindow form;
        form.email = std::move(email);
        form.password = std::move(password);
        return form;
    };
    struct Refused {
        SetupWindow form;
        std::string error;
    };
    // Each of these forms starts from complete presets and has one field spoiled, so the error can
    // only come from that field.
    SetupWindow bad_imap = form_with("me@example.org", "pw");
    fill_server_rows(bad_imap);
    bad_imap.imap->host = "imap.example.org\r\nA1 LOGOUT";
    SetupWindow empty_smtp = form_with("me@example.org", "pw");
    fill_server_rows(empty_smtp);
    // An emptied host in an existing row is an error; the preset does not quietly take its place.
    empty_smtp.smtp->host.clear();
    SetupWindow spaced = form_with("me@example.org", "pw");
    fill_server_rows(spaced);
    spaced.smtp->host = "smtp example.org";
    Refused refused[] = {
        {form_with("me.example.org", "pw"), "Enter your email address and its password."},
        {form_with("me@example.org", ""), "Enter your email address and its password."},
        {std::move(bad_imap), "The host name of the incoming (IMAP) server can't contain spaces or line breaks."},
        {std::move(empty_smtp), "Enter the host name of the outgoing (SMTP) server."},
        {std::move(spaced), "The host name of the outgoing (SMTP) server can't contain spaces or line breaks."},
    };
    for (const auto& c : refused) {
        auto plan = plan_sign_in(c.form, none);
        // error() may be read only when there is no plan, hence the ASSERT before it.
        ASSERT_FALSE(plan.has_value()) << c.form.email;
        EXPECT_EQ(plan.error(), c.error);
    }

    // Presets of the detected provider, the address as sign-in name.
    auto plain = plan_sign_in(form_with("  me@gmail.com ", "pw"), none);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->account.provider, Provider::Gmail);
    EXPECT_EQ(plain->account.email, "me@gmail.com");
    EXPECT_EQ(plain->account.username, "me@gmail.com");
    EXPECT_EQ(plain->account.imap, preset_servers(Provider::Gmail, "gmail.com").first);
    // No server rows were filled in, so the servers are the presets and count as not edited.
    EXPECT_FALSE(plain->servers_edited);

    // Servers and sign-in name entered by hand are what gets checked.
    SetupWindow manual = form_with("me@example.org", "pw");
    fill_server_rows(manual);
    manual.imap = Server{"127.0.0.1", 10993, Security::Tls};
    manual.smtp = Server{"localhost", 10587, Security::StartTls};
    manual.signin_name = "  me  ";
    // The address differs from the form's only in case and must still be recognised as the same
    // account. The plan then keeps the id, signature and colour instead of making a second
    // account.
    std::vector<Account> known{test_account("a", "ME@example.org")};
    known[0].signature = "Cheers";
    auto edited = plan_sign_in(manual, known);
    ASSERT_TRUE(edited);
    EXPECT_TRUE(edited->servers_edited);
    EXPECT_EQ(edited->account.imap, manual.imap);
    EXPECT_EQ(edited->account.smtp, manual.smtp);
    EXPECT_EQ(edited->account.username, "me");
    EXPECT_EQ(edited->account.id, "a");
    EXPECT_EQ(edited->account.signature, "Cheers");
    EXPECT_EQ(edited->account.color, known[0].color);
}

// These are the texts shown to the user, compared literally.
TEST(SetupForm, ProviderNamesAndSecurityLabels) {
    EXPECT_EQ(provider_choice_name(Provider::Gmail), "Gmail or Google Workspace");
    EXPECT_EQ(provider_choice_name(Provider::GoDaddy), "GoDaddy (Titan / Workspace Email)");
    EXPECT_EQ(provider_choice_name(Provider::Other), "Other (enter the server details)");
    EXPECT_EQ(security_label(Security::Tls), "SSL/TLS");
    EXPECT_EQ(security_label(Security::StartTls), "STARTTLS");
}

} // namespace
