/*
 * Builds reply and forward windows from hand-made message data and compares their fields with
 * exact expected text. The tables cover the pieces first: recipients, subject prefixes, quoted
 * lines and threading headers. The later tests then run reply_compose and forward_compose as a
 * whole, with the body text and with the snippet that replaces it when there is no body. Recipient
 * text is also passed through split_recipients, because what a reply writes into To has to be
 * readable again on sending. The tests share no state; each starts from a fresh summary.
 */
#include "reply/reply_forward.hpp"

#include "compose/outgoing_message.hpp"

#include <gtest/gtest.h>

using namespace vantrel::mail;

namespace {

// The fixed values come back in the expectations: "acct" as the window's from field and the
// snippet as the quoted text when no body is given. message_id isn't set here, so tests of
// threading set it themselves.
MessageSummary summary_from(std::string name, std::string addr, std::string subject = "Plans") {
    MessageSummary s;
    s.id = 7;
    s.account = "acct";
    s.folder = "INBOX";
    s.subject = std::move(subject);
    s.from_name = std::move(name);
    s.from_addr = std::move(addr);
    s.to_list = "me@example.com";
    s.snippet = "the snippet";
    return s;
}

// The cases fill this struct by position, so the order of the fields matters. An Address holds the
// display name first and the address second; want_to and want_cc are the finished field texts, not
// lists.
struct ReplyCase {
    const char* what;
    std::vector<Address> reply_to, to, cc;
    Address from;
    bool all;
    const char* want_to;
    const char* want_cc;
};

// Reply all puts the sender, or Reply-To, in front of the To addresses, and only neighbouring
// duplicates merge. To = Ann, Bob gives Ann, Ann, Bob and ends as Ann, Bob; To = Bob, Ann gives
// Ann, Bob, Ann and stays that way. Cc is handled separately, so it may repeat an address from To.
TEST(Reply, RecipientsFromReplyToSenderAndTheOtherAddresses) {
    const Address ann{"Ann", "a@example.com"};
    const Address bob{"", "b@example.com"};
    const Address own{"Me", "ME@Example.com"};
    const ReplyCase cases[] = {
        {"Reply-To with a display name wins over From", {{"Help Desk", "help@example.com"}}, {}, {}, ann, false,
         "\"Help Desk\" <help@example.com>", ""},
        {"own address as sender is filtered out", {}, {}, {}, own, false, "", ""},
        {"plain reply ignores To and Cc", {}, {bob}, {{"Cee", "c@example.com"}}, ann, false, "\"Ann\" <a@example.com>",
         ""},
        {"reply all: the repeated sender merges, own Cc dropped", {}, {ann, bob}, {own, {"Dee", "d@example.com"}}, ann,
         true, "\"Ann\" <a@example.com>, b@example.com", "\"Dee\" <d@example.com>"},
        {"the same address first and last stays twice", {}, {bob, ann}, {}, ann, true,
         "\"Ann\" <a@example.com>, b@example.com, \"Ann\" <a@example.com>", ""},
        {"own address among To is filtered", {}, {own, bob}, {}, ann, true, "\"Ann\" <a@example.com>, b@example.com",
         ""},
        {"Cc may repeat a To entry", {}, {bob}, {bob}, ann, true, "\"Ann\" <a@example.com>, b@example.com",
         "b@example.com"},
        {"a message without sender gives no empty entry", {}, {bob}, {}, {"", ""}, true, "b@example.com", ""},
    };
    for (const auto& c : cases) {
        ParsedMessage parsed;
        parsed.reply_to = c.reply_to;
        parsed.to = c.to;
        parsed.cc = c.cc;
        const auto summary = summary_from(c.from.first, c.from.second);
        const std::optional<std::string> body = "hello";
        auto window = reply_compose({summary, parsed, body, "me@example.com", "Mon, 1 Jan 2024 at 10:00"}, c.all);
        EXPECT_EQ(window.to, c.want_to) << c.what;
        EXPECT_EQ(window.cc, c.want_cc) << c.what;
        // The window's from field holds the account's id, not an email address.
        EXPECT_EQ(window.from, "acct") << c.what;
        EXPECT_TRUE(window.bcc.empty()) << c.what;
        EXPECT_TRUE(window.attachments.empty()) << c.what;
    }
}

// True means the address belongs to someone else and stays in the list, so the result can serve
// directly as a filter condition.
TEST(Reply, OwnAddressComparesWithoutAsciiCase) {
    EXPECT_FALSE(is_not_own_address({"", "Me@Example.COM"}, "me@example.com"));
    EXPECT_TRUE(is_not_own_address({"", "me@example.org"}, "me@example.com"));
    EXPECT_EQ(recipient_text({"Ann", "a@x"}), "\"Ann\" <a@x>");
    EXPECT_EQ(recipient_text({"", "a@x"}), "a@x");
}

// The To field is read back when the reply is sent: whatever the sender put into a display name
// must come back as that one recipient, neither split nor refused.
TEST(Reply, ADisplayNameReadsBackAsTheSameRecipient) {
    // A comma, a quote or a backslash would end or split the name if it were written without
    // escaping. The last name goes further: it closes the quotes itself and tries to add a
    // recipient of its own.
    const char* names[] = {"Doe, John", "Dan \"The Man\" O'Brien", "O\"Brien, Dan", "back\\slash", "x\" <evil@example.com>, \"y"};
    for (const char* name : names) {
        const Address pair{name, "dan@example.com"};
        // The second recipient shows where the first one ends: a name that splits gives more than
        // two results, and one that swallows the rest gives fewer.
        auto back = split_recipients(recipient_text(pair) + ", b@example.com");
        // This has to be an ASSERT, because the lines below dereference the result. The error text
        // is read only when the check fails, which is when there is one.
        ASSERT_TRUE(back.has_value()) << name << ": " << back.error();
        ASSERT_EQ(back->size(), 2u) << recipient_text(pair);
        EXPECT_EQ((*back)[0].name, name) << recipient_text(pair);
        EXPECT_EQ((*back)[0].address, "dan@example.com") << recipient_text(pair);
        EXPECT_EQ((*back)[1].address, "b@example.com") << recipient_text(pair);
    }
}

// A prefix is recognised in any case and without a space after the colon, and is then kept as
// written. Each function looks only for its own: "RE: Plans" is left alone by a reply but becomes
// "Fwd: RE: Plans" when forwarded. "Fw:" and "Fwd" without a colon don't count as prefixes.
TEST(Reply, SubjectPrefixes) {
    struct Case {
        const char* subject;
        const char* reply;
        const char* forward;
    } cases[] = {
        {"Plans", "Re: Plans", "Fwd: Plans"},
        {"RE: Plans", "RE: Plans", "Fwd: RE: Plans"},
        {"re:Plans", "re:Plans", "Fwd: re:Plans"},
        {"Fwd: Plans", "Re: Fwd: Plans", "Fwd: Plans"},
        {"FWD: Plans", "Re: FWD: Plans", "FWD: Plans"},
        {"fwd:", "Re: fwd:", "fwd:"},
        {"Fw: Plans", "Re: Fw: Plans", "Fwd: Fw: Plans"},
        {"Fwd", "Re: Fwd", "Fwd: Fwd"},
        {"", "Re: ", "Fwd: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_subject(c.subject), c.reply) << c.subject;
        EXPECT_EQ(forward_subject(c.subject), c.forward) << c.subject;
    }
}

// Each source line gets "> " in front and a plain line break behind, even if the source had CRLF
// or no final break. A break at the end closes the last line and opens no new one, so "one" and
// "one\n" give the same quote, while "\n" is one empty line. Text already quoted goes one level
// deeper.
TEST(Reply, QuotedLines) {
    struct Case {
        const char* source;
        const char* quote;
    } cases[] = {
        {"", ""},
        {"one", "> one\n"},
        {"one\n", "> one\n"},
        {"one\r\ntwo\r\n", "> one\n> two\n"},
        {"one\n\ntwo", "> one\n> \n> two\n"},
        {"\n", "> \n"},
        {"> already\nnew", "> > already\n> new\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_lines(c.source), c.quote) << c.source;
}

// The expected pair is In-Reply-To, then References. The id ends up in exactly one pair of angle
// brackets and is added after the trimmed older references, so the thread stays in order from
// oldest to newest. Without an id the older references are kept but there is nothing to reply to;
// if both are blank, both values are absent instead of empty.
TEST(Reply, ThreadingHeaders) {
    struct Case {
        const char* message_id;
        const char* refs;
        ThreadHeaders want;
    } cases[] = {
        {"<abc@example.com>", "", {"<abc@example.com>", "<abc@example.com>"}},
        {"abc@example.com", "", {"<abc@example.com>", "<abc@example.com>"}},
        {"<<abc@example.com>>", "  ", {"<abc@example.com>", "<abc@example.com>"}},
        {"<abc@example.com>", " <r1@x> <r2@x>\n", {"<abc@example.com>", "<r1@x> <r2@x> <abc@example.com>"}},
        {"", "<r1@x>", {std::nullopt, "<r1@x>"}},
        {"", " \t", {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thread_headers(c.message_id, c.refs), c.want) << c.message_id << " / " << c.refs;
    }
}

TEST(Reply, BodyQuotesTheTextOrTheSnippetUnderTheAttribution) {
    // With no display name, the attribution line falls back to the address. Further down the name
    // is set to "Ada" and takes its place.
    auto summary = summary_from("", "ada@example.com", "Plans");
    summary.message_id = "<m1@example.com>";
    const ParsedMessage parsed;
    const std::optional<std::string> body = "Line one\r\nLine two\r\n";
    auto window = reply_compose({summary, parsed, body, "me@example.com", "Tue, 7 Mar 2023 at 14:05"}, false);
    // The two line breaks at the start leave room above the quote for the answer.
    EXPECT_EQ(window.body, "\n\nOn Tue, 7 Mar 2023 at 14:05, ada@example.com wrote:\n> Line one\n> Line two\n");
    EXPECT_EQ(window.subject, "Re: Plans");
    EXPECT_EQ(window.in_reply_to, "<m1@example.com>");
    EXPECT_EQ(window.references, "<m1@example.com>");
    EXPECT_EQ(window.to, "ada@example.com");

    // Not downloaded yet: the snippet is what there is to quote.
    summary.from_name = "Ada";
    auto from_snippet = reply_compose({summary, parsed, std::nullopt, "me@example.com", "D"}, false);
    EXPECT_EQ(from_snippet.body, "\n\nOn D, Ada wrote:\n> the snippet\n");
}

TEST(Forward, BodyAttachmentsAndNoThreading) {
    auto summary = summary_from("", "ada@example.com", "Plans");
    summary.to_list = "Me <me@example.com>, bob@example.com";
    summary.message_id = "<m1@example.com>";
    // The same path is listed twice and has to arrive twice: attachments are passed on in order
    // and without removing duplicates.
    std::vector<std::filesystem::path> files{"/tmp/x/a.pdf", "/tmp/x/a.pdf"};
    auto window = forward_compose(summary, std::string("The text"), "Tue, 7 Mar 2023 at 14:05", files);
    EXPECT_EQ(window.subject, "Fwd: Plans");
    // The two spaces after "From:" come from the empty display name, which is still followed by a
    // space and the address in brackets. Unlike in a reply, the text follows without "> " marks.
    EXPECT_EQ(window.body, "\n\n---------- Forwarded message ----------\nFrom:  <ada@example.com>\n"
                           "Date: Tue, 7 Mar 2023 at 14:05\nSubject: Plans\nTo: Me <me@example.com>, bob@example.com\n\n"
                           "The text");
    EXPECT_EQ(window.attachments, files);
    EXPECT_TRUE(window.to.empty());
    EXPECT_TRUE(window.cc.empty());
    // The summary does have a message id, so these checks show that a forward starts a new thread
    // on purpose instead of lacking the data.
    EXPECT_FALSE(window.in_reply_to.has_value());
    EXPECT_FALSE(window.references.has_value());
    EXPECT_EQ(window.from, "acct");

    // An existing "fwd:" isn't doubled, and the header block inside the body shows the subject as
    // it was. With no body passed, the snippet takes the place of the text.
    summary.subject = "fwd: Plans";
    summary.from_name = "Ada";
    auto from_snippet = forward_compose(summary, std::nullopt, "D", {});
    EXPECT_EQ(from_snippet.subject, "fwd: Plans");
    EXPECT_EQ(from_snippet.body, "\n\n---------- Forwarded message ----------\nFrom: Ada <ada@example.com>\nDate: D\n"
                                 "Subject: fwd: Plans\nTo: Me <me@example.com>, bob@example.com\n\nthe snippet");
}

} // namespace
