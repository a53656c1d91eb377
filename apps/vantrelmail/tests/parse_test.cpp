// Message parsing: small inline messages.
#include "parse/message.hpp"
#include "vantrel/utf8.hpp"
#include "parse/date.hpp"
#include "parse/text.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace vantrel::mail;

namespace {

// Puts '\r' before each '\n' without looking for one already there, so it must be given bare '\n':
// a text with "\r\n" would come out as "\r\r\n".
std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Input with neither headers nor body leaves each field at its default, html included, so nothing
// is made up for an empty body.
TEST(ParseMessage, EmptyAndGarbageGiveTheEmptyRecord) {
    for (std::string_view raw : {std::string_view(""), std::string_view("\r\n")}) {
        const auto m = parse_message(raw);
        EXPECT_EQ(m, ParsedMessage{}) << raw;
    }
}

// Of the two Subject lines the last one counts. White space between two encoded words is dropped
// and "_" inside one stands for a space, so "Café" and "_time" join to "Café time". From keeps
// only its first mailbox.
TEST(ParseMessage, Headers) {
    const auto m = parse_message(crlf(
        "From: \"Ann Lee\" <ann@example.com>, bob@example.com\n"
        "To: Team: carol@example.com, Dan <dan@example.com>;, eve@example.com, Nobody <>\n"
        "To: last@example.com, =?UTF-8?B?SsO8cmdlbg==?= <jurgen@example.com>\n"
        "Cc: Frank <frank@example.com>\n"
        "Reply-To: replies@example.com\n"
        "Subject: first\n"
        "Subject: =?utf-8?q?Caf=C3=A9?= =?utf-8?q?_time?=\n"
        "Message-ID: <abc@host.example>\n"
        "References: <r1@x> <r2@y>\n"
        "Date: Mon, 21 Dec 2026 10:00:00 +0200\n"
        "\n"
        "Hello\n"));
    EXPECT_EQ(m.subject, "Café time");
    EXPECT_EQ(m.from_name, "Ann Lee");
    EXPECT_EQ(m.from_addr, "ann@example.com");
    // A repeated To counts by its last occurrence, as every other header.
    EXPECT_EQ(m.to, (std::vector<Address>{{"", "last@example.com"}, {"Jürgen", "jurgen@example.com"}}));
    EXPECT_EQ(m.cc, (std::vector<Address>{{"Frank", "frank@example.com"}}));
    EXPECT_EQ(m.reply_to, (std::vector<Address>{{"", "replies@example.com"}}));
    // The id is stored without its angle brackets, while the references below keep theirs.
    EXPECT_EQ(m.message_id, "abc@host.example");
    EXPECT_EQ(m.refs, "<r1@x> <r2@y>");
    // Dates are seconds since 1970 in UTC: 10:00 at +0200 is 08:00, hence the 8 * 3600.
    EXPECT_EQ(m.date, days_from_civil(2026, 12, 21) * 86400 + 8 * 3600);
}

TEST(ParseMessage, HeaderTextIsAlwaysUtf8) {
    const auto m = parse_message(crlf("Subject: =?x-unknown?q?caf=E9?= \xE9t\xE9\nFrom: =?iso-8859-1?q?Ren=E9?= <r@example.com>\n\nx\n"));
    // repair() leaves valid UTF-8 as it is, so equality here shows that the subject was already
    // valid, although the header held raw \xE9 bytes and an unknown charset.
    EXPECT_EQ(vantrel::utf8::repair(m.subject), m.subject);
    EXPECT_FALSE(m.subject.empty());
    EXPECT_EQ(m.from_name, "Ren\u00E9");
}

// The members of a group are listed like other recipients and the group's name is lost. A mailbox
// with an empty address, such as "Nobody <>", is left out.
TEST(ParseMessage, GroupsAndMailboxesWithoutAddress) {
    const auto m = parse_message(crlf("To: Team: carol@example.com, Dan <dan@example.com>;, eve@example.com, Nobody <>\n"
                                      "Subject: x\n\nbody\n"));
    EXPECT_EQ(m.to, (std::vector<Address>{{"", "carol@example.com"}, {"Dan", "dan@example.com"}, {"", "eve@example.com"}}));
}

TEST(ParseMessage, DeeplyNestedAddressGroupsAreDropped) {
    // Every "g:" opens one more group; GMime used to recurse once per group and overflow the stack.
    std::string groups;
    // Gives 400,000 characters of nested group openings.
    for (int i = 0; i < 200000; ++i) groups += "g:";
    // The groups stand in three places: the To header, the folded From header of an attached
    // message, and the body of the last part. The first two lie in header blocks and must not be
    // followed down; the third is plain content and has to stay as it is.
    const std::string raw = crlf("To: " + groups + "a@example.com\n"
                                 "Cc: Team: carol@example.com;, Dan <dan@example.com>\n"
                                 "Subject: still read\n"
                                 "Content-Type: multipart/mixed; boundary=\"m\"\n\n"
                                 "--m\nContent-Type: text/plain\n\nTo: whom it may concern\n"
                                 "--m\nContent-Type: message/rfc822\n\nFrom:\n " + groups + "\nSubject: inner\n\nhi\n"
                                 "--m\nContent-Type: text/plain\nContent-Disposition: attachment\n\n"
                                 "data\nTo: " + groups + "\n"
                                 "--m--\n");
    const auto m = parse_message(raw);
    EXPECT_EQ(m.subject, "still read");
    // The address behind the groups is lost with them, while the single, ordinary group in Cc
    // below is still read.
    EXPECT_TRUE(m.to.empty());
    EXPECT_EQ(m.cc, (std::vector<Address>{{"", "carol@example.com"}, {"Dan", "dan@example.com"}}));
    // A body line that looks like a header is not touched.
    EXPECT_EQ(m.text, "To: whom it may concern");
    ASSERT_EQ(m.attachments.size(), 2u);
    // The attached message stays readable although its From header was too deep.
    const auto inner = attachment_bytes(raw, 0);
    ASSERT_TRUE(inner);
    EXPECT_NE(inner->find("Subject: inner"), std::string::npos);
    // Outside header blocks nothing is changed, however many colons a line has.
    EXPECT_EQ(attachment_bytes(raw, 1), std::optional<std::string>(crlf("data\nTo: " + groups)));
}

// The offset is subtracted to reach UTC: 10:00 -0200 is 12:00, and EST, five hours behind, makes
// it 15:00. The year 26 is read as 2026. A day that does not exist, such as 29 Feb 2023 or 32 Jan,
// gives nullopt and is not carried over into the next month.
TEST(ParseDate, ZonesAndOldDates) {
    struct Case { const char* text; std::optional<std::int64_t> expected; };
    const std::int64_t day = 86400;
    const std::int64_t dec21 = days_from_civil(2026, 12, 21) * day;
    const Case cases[] = {
        {"Mon, 21 Dec 2026 10:00:00 +0200", dec21 + 8 * 3600},
        {"Mon, 21 Dec 2026 10:00:00 -0200", dec21 + 12 * 3600},
        {"21 Dec 2026 10:00 GMT", dec21 + 10 * 3600},
        {"Mon, 21 Dec 26 10:00:00 EST", dec21 + 15 * 3600},
        {"Thu, 1 Jan 1970 00:00:00 +0000", 0},
        {"Fri, 15 Jul 1960 12:30:00 +0000", days_from_civil(1960, 7, 15) * day + 12 * 3600 + 30 * 60},
        {"Sat, 31 Dec 1960 23:59:59 -0100 (comment)", days_from_civil(1961, 1, 1) * day + 3599},
        {"Thu, 29 Feb 2024 00:00:00 +0000", days_from_civil(2024, 2, 29) * day},
        {"Thu, 29 Feb 2023 00:00:00 +0000", std::nullopt},
        {"not a date", std::nullopt},
        {"", std::nullopt},
        {"32 Jan 2020 00:00 +0000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_mail_date(c.text), c.expected) << c.text;
    // The ten years from 1960 to 1969 have 3650 days plus the leap days of 1960, 1964 and 1968.
    EXPECT_EQ(days_from_civil(1960, 1, 1), -3653);
    // A message without a date gets 0, the same value as the start of 1970.
    EXPECT_EQ(parse_message(crlf("Subject: x\n\nbody\n")).date, 0);
    // A date before 1970 stays negative and is not replaced by the 0 that stands for no date.
    EXPECT_LT(parse_message(crlf("Date: 1 Jan 1960 00:00 +0000\n\nbody\n")).date, 0);
}

struct BodyCase {
    const char* name;
    std::string raw;
    std::string text;                   // expected text (substring check when `contains`)
    bool contains;
    std::optional<std::string> html;    // expected html; "*" = any present
    // Name, type, size after transfer decoding, and the index that attachment_bytes takes.
    std::vector<AttachmentInfo> attachments;
};

// A plain part is preferred as the text, unless it is blank or starts with '<'; then the text is
// made from the HTML. When there is only plain text, html is built from it, with "<br/>" for line
// ends and "&lt;" for '<'. A header block without a body gets no html.
TEST(ParseMessage, Bodies) {
    const std::string alt_head = "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b\"\n\n";
    // Attachment names are reduced to their last path component, for '/' and '\' alike, and a part
    // without a usable name is called "attachment-" plus its index and one: the seventh part,
    // index 6, is "attachment-7". Sizes count decoded bytes, so the eight base64 characters of the
    // PDF, one of them padding, give 5. A type without a subtype, "image", becomes
    // "image/octet-stream".
    const BodyCase cases[] = {
        {"alternative", crlf(alt_head + "--b\nContent-Type: text/plain; charset=utf-8\n\nplain words\n"
                                        "--b\nContent-Type: text/html\n\n<p>html <b>words</b></p>\n--b--\n"),
         "plain words", true, "<p>html <b>words</b></p>", {}},
        {"alternative with related html",
         crlf(alt_head + "--b\nContent-Type: text/plain\n\nplain words\n"
                         "--b\nContent-Type: multipart/related; boundary=\"r\"\n\n"
                         "--r\nContent-Type: text/html\n\n<p>html words</p>\n"
                         "--r\nContent-Type: image/png\nContent-ID: <logo>\n\nPNG\n--r--\n--b--\n"),
         "plain words", false, "<p>html words</p>", {{"attachment-1", "image/png", 3, 0}}},
        {"related html alone in an alternative",
         crlf(alt_head + "--b\nContent-Type: multipart/related; boundary=\"r\"\n\n"
                         "--r\nContent-Type: text/html\n\n<p>only html</p>\n--r--\n--b--\n"),
         "only html", false, "<p>only html</p>", {}},
        {"empty plain alternative", crlf(alt_head + "--b\nContent-Type: text/plain\n\n   \n"
                                                    "--b\nContent-Type: text/html\n\n<p>rendered <i>here</i></p>\n--b--\n"),
         "rendered here", true, "*", {}},
        {"plain starting with <", crlf(alt_head + "--b\nContent-Type: text/plain\n\n  <div>markup</div>\n"
                                                  "--b\nContent-Type: text/html\n\n<div>markup</div>\n--b--\n"),
         "markup", false, "*", {}},
        {"html only", crlf("Content-Type: text/html; charset=utf-8\n\n<html><body><h1>Title</h1><p>Para</p></body></html>\n"),
         "Title\n\nPara", false, "<html><body><h1>Title</h1><p>Para</p></body></html>\r\n", {}},
        {"plain only", crlf("Content-Type: text/plain\n\nline 1\nline <2>\n"), "line 1\r\nline <2>\r\n", false,
         "<html><body>line 1<br/>line &lt;2><br/></body></html>", {}},
        {"no content type", "Subject: x\n\nbare text", "bare text", false, "<html><body>bare text</body></html>", {}},
        {"bare text type", crlf("Content-Type: text\n\nstill text\n"), "still text", true, "*", {}},
        {"unknown charset", crlf("Content-Type: text/plain; charset=x-no-such\n\nabc\xff\xfe def\n"),
         "abc\xEF\xBF\xBD\xEF\xBF\xBD def", true, "*", {}},
        {"latin-1", crlf("Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
                         "caf=E9\n"),
         "caf\xC3\xA9", true, "*", {}},
        {"header block", crlf("Subject: only headers\nFrom: a@example.com\n"), "", false, std::nullopt, {}},
        {"attachments",
         crlf("Content-Type: multipart/mixed; boundary=\"m\"\n\n"
              "--m\nContent-Type: text/plain\n\nsee attached\n"
              "--m\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"report.pdf\"\n"
              "Content-Transfer-Encoding: base64\n\nJVBERi0=\n"
              "--m\nContent-Type: application/octet-stream\n\nxyz\n"
              "--m\nContent-Type: image\nContent-Disposition: attachment; filename*=UTF-8''na%C3%AFve%20pic.png\n\nP\n"
              "--m\nContent-Type: text/plain; name=\"=?UTF-8?Q?r=C3=A9sum=C3=A9.txt?=\"\n"
              "Content-Disposition: attachment\n\nhello\n"
              "--m\nContent-Type: application/octet-stream\n"
              "Content-Disposition: attachment; filename=\"../../etc/passwd\"\n\nroot\n"
              "--m\nContent-Type: application/octet-stream\n"
              "Content-Disposition: attachment; filename=\"..\\\\..\\\\evil.exe\"\n\nMZ\n"
              "--m\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"..\"\n\n.\n"
              "--m--\n"),
         "see attached", true, "*",
         {{"report.pdf", "application/pdf", 5, 0},
          {"attachment-2", "application/octet-stream", 3, 1},
          {"naïve pic.png", "image/octet-stream", 1, 2},
          {"résumé.txt", "text/plain", 5, 3},
          {"passwd", "application/octet-stream", 4, 4},
          {"evil.exe", "application/octet-stream", 2, 5},
          {"attachment-7", "application/octet-stream", 1, 6}}},
    };
    for (const auto& c : cases) {
        const auto m = parse_message(c.raw);
        if (c.contains) EXPECT_NE(m.text.find(c.text), std::string::npos) << c.name << ": " << m.text;
        else EXPECT_EQ(m.text, c.text) << c.name;
        // "*" asks only that some HTML is there; other values, nullopt included, must match
        // exactly.
        if (c.html == std::optional<std::string>("*")) EXPECT_TRUE(m.html) << c.name;
        else EXPECT_EQ(m.html, c.html) << c.name;
        EXPECT_EQ(m.attachments, c.attachments) << c.name;
    }
}

// Header blocks alone are read without GMime's message tree; with a body after them they go
// through GMime. Both readings must give the same header fields.
void expect_same_headers(const std::string& head, const std::string& eol, const std::string& what) {
    const ParsedMessage alone = parse_message(head + eol);
    const ParsedMessage full = parse_message(head + eol + "body" + eol);
    EXPECT_EQ(alone.subject, full.subject) << what;
    EXPECT_EQ(alone.from_name, full.from_name) << what;
    EXPECT_EQ(alone.from_addr, full.from_addr) << what;
    EXPECT_EQ(alone.to, full.to) << what;
    EXPECT_EQ(alone.cc, full.cc) << what;
    EXPECT_EQ(alone.reply_to, full.reply_to) << what;
    EXPECT_EQ(alone.message_id, full.message_id) << what;
    EXPECT_EQ(alone.refs, full.refs) << what;
    EXPECT_EQ(alone.date, full.date) << what;
    // A header block alone must not yield any content, not even an empty HTML page.
    EXPECT_TRUE(alone.text.empty() && alone.snippet.empty() && !alone.html && alone.attachments.empty()) << what;
}

TEST(ParseMessage, HeaderBlocksAloneReadLikeWholeMessages) {
    // The last To counts, so the valid one before it must not come back when the 1200 nested
    // groups are given up. Both ways of reading have to agree on that.
    const std::string many_colons = [] {
        std::string s = "To: real@example.com\nTo: ";
        for (int i = 0; i < 1200; ++i) s += "g" + std::to_string(i) + ":";
        return s + " x@example.com;";
    }();
    const std::vector<std::string> heads = {
        "Subject: plain\nFrom: Ann <ann@example.com>\nTo: bob@example.com, Carol <carol@example.com>",
        "Subject:  folded\n\tover   lines  \nFrom: \"Doe, John\" <jd@example.com> (comment)",
        "Subject: =?UTF-8?Q?caf=C3=A9?= =?UTF-8?B?w6k=?= and text\nfrom: =?iso-8859-1?q?J=F6rg?= <j@example.com>",
        "Subject: first\nSubject: second\nTo: a@example.com\nTo: b@example.com",
        "To: Team: one@example.com, two@example.com;, solo@example.com\nCc: nameonly\nReply-To: r@example.com",
        "Cc : spaced@example.com\nREPLY-TO:   <up@example.com>\nMessage-ID: <id.1@example.com>",
        "Message-ID: no-brackets@example.com\nReferences: <a@x> <b@x>\n <c@x>",
        "Message-ID: garbage <<>>\nReferences: lone\nDate: Wed, 17 Jul 1996 02:44:25 -0700",
        "Date: not a date\nSubject: raw latin-1 \xe9t\xe9\nFrom: \xc3\xa9mile <e@example.com>",
        "Subject:\nFrom:\nTo: \nX-[odd]-name: v\nDate: 7 Dec 2026 10:00 +0000",
        "Subject: no final newline",
        "Subject: tab\tinside\nFrom: a@example.com (Ann) ,b@example.com",
        many_colons,
        "subject: lower\nfrom: <bare@example.com>\nto: undisclosed-recipients:;",
        // Not plainly well formed: read by GMime either way.
        "Subject: x\nthis line has no colon\nFrom: a@example.com",
        " starts folded\nSubject: y",
        "Subject: bare\rCR\nFrom: a@example.com",
        "From sender@example.com Mon Dec  7 10:00:00 2026\nSubject: mbox",
    };
    // Each block is read twice, first with bare '\n' between its lines and then with "\r\n", as
    // both kinds reach the parser.
    for (const auto& head : heads) {
        expect_same_headers(head, "\r\n", head);
        std::string crlf_head;
        for (char c : head) {
            if (c == '\n') crlf_head += '\r';
            crlf_head += c;
        }
        expect_same_headers(crlf_head, "\r\n", "CRLF " + head);
    }
    // Generated blocks from pieces that mail headers are made of.
    const char* names[] = {"Subject", "From", "To", "Cc", "Reply-To", "Message-ID", "References", "Date", "X-Other", "to"};
    // Chosen so that random sequences hit the hard spots of address and text reading: separators
    // inside and outside quotes, comments, unfinished brackets, encoded words, and raw bytes both
    // valid and invalid as UTF-8.
    const char* pieces[] = {"Ann", " <ann@example.com>", ", ", "\"Q, uoted\"", "=?UTF-8?Q?=C3=A9?=", " (c)", ":", ";",
                            "<id@x>", " ", "\t", "Mon, 7 Dec 2026 10:00:00 +0100", "\xc3\xa9", "\xe9", "b@x", "@", "\\"};
    // A fixed start value gives the same blocks in each run, so a failing one can be produced
    // again.
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t n) {
        // The arithmetic is unsigned and wraps at 32 bits, which is well defined.
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after a few steps, so eight of them are
        // shifted out. The result lies from 0 to n - 1, and n must not be 0.
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 1500; ++round) {
        std::string head;
        const std::uint32_t fields = 1 + next(6);
        for (std::uint32_t f = 0; f < fields; ++f) {
            // Line ends go between fields only, as expect_same_headers adds the last one itself.
            if (f > 0) head += "\r\n";
            head += names[next(std::size(names))];
            head += ":";
            // From 0 to 6 pieces, so headers with an empty value occur too.
            const std::uint32_t count = next(7);
            for (std::uint32_t p = 0; p < count; ++p) {
                head += pieces[next(std::size(pieces))];
                // After about one piece in nine the line is folded: a line that starts with a
                // blank continues the header before it.
                if (next(9) == 0) head += "\r\n ";
            }
        }
        expect_same_headers(head, "\r\n", head);
    }
}

// A long parameter may be split into numbered sections, and they are joined by number, not by
// their order in the header. A '*' after the number marks a percent-encoded section, and its
// charset stands in section 0. In "encoded later sections" the bytes of section 1 come first, so
// they can be decoded only once section 0 has named utf-8: "caf" plus "é.txt".
TEST(ParseMessage, ParameterSectionsInAnyOrder) {
    struct Case { const char* name; const char* fields; const char* expected; };
    const Case cases[] = {
        {"in order", "Content-Disposition: attachment; filename*0*=utf-8''%C3%A9t%C3%A9; filename*1=\"_part2\"; "
                     "filename*2=\"_part3.txt\"", "été_part2_part3.txt"},
        {"first section second", "Content-Disposition: attachment; filename*1=\"_part2\"; "
                                 "filename*0*=utf-8''%C3%A9t%C3%A9; filename*2=\"_part3.txt\"", "été_part2_part3.txt"},
        {"reversed", "Content-Disposition: attachment;\n filename*2=\"_part3.txt\";\n filename*1=\"_part2\";\n"
                     " filename*0*=UTF-8'fr'%C3%A9t%C3%A9", "été_part2_part3.txt"},
        {"encoded later sections", "Content-Disposition: attachment; filename*1*=%C3%A9.txt; filename*0*=utf-8''caf",
         "café.txt"},
        {"latin-1", "Content-Disposition: attachment; filename*1=\".txt\"; filename*0*=iso-8859-1''caf%E9", "café.txt"},
        {"type name without charset", "Content-Type: application/octet-stream; name*1=\"b.txt\"; name*0=\"a\"",
         "ab.txt"},
    };
    for (const auto& c : cases) {
        // The tested part follows a text part. Fields that begin with Content-Type bring their own
        // type; the others get a general one put in front, so each case ends up with exactly one
        // type line.
        const std::string raw = crlf(std::string("Content-Type: multipart/mixed; boundary=\"m\"\n\n"
                                                 "--m\nContent-Type: text/plain\n\nsee attached\n--m\n") +
                                     (std::string_view(c.fields).starts_with("Content-Type")
                                          ? std::string(c.fields) + "\n"
                                          : std::string("Content-Type: application/octet-stream\n") + c.fields + "\n") +
                                     "\nabc\n--m--\n");
        const auto m = parse_message(raw);
        // Checked before the element is read, since index 0 does not exist in an empty list.
        ASSERT_EQ(m.attachments.size(), 1u) << c.name;
        EXPECT_EQ(m.attachments[0].name, c.expected) << c.name;
    }
}

TEST(ParseMessage, NulInAHeaderIsASpace) {
    // The length is spelled out because the literal holds NUL bytes and would otherwise end at
    // "Subject: be". The 75 is made up of header lines of 18, 31 and 19 bytes, the blank line of 2
    // and the body of 5. It has to be changed along with the text.
    const std::string raw("Subject: be\0fore\r\nFrom: Nu\0ll <nul@example.com>\r\nTo: a@example.com\r\n\r\nx\0y\r\n", 75);
    const auto m = parse_message(raw);
    EXPECT_EQ(m.subject, "be fore");
    EXPECT_EQ(m.from_name, "Nu ll");
    EXPECT_EQ(m.from_addr, "nul@example.com");
    EXPECT_EQ(m.to, (std::vector<Address>{{"", "a@example.com"}}));
    EXPECT_EQ(m.text, std::string("x\0y\r\n", 5)) << "a body keeps its bytes";
}

// Indexes count attachments, not parts: the leading text part is the body, so a.bin has index 0
// and the attached message index 1.
TEST(ParseMessage, AttachmentBytes) {
    const std::string raw = crlf(
        "Content-Type: multipart/mixed; boundary=\"m\"\n\n"
        "--m\nContent-Type: text/plain\n\nbody\n"
        "--m\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=a.bin\n\nAAEC\n"
        "--m\nContent-Type: message/rfc822\n\nSubject: inner\n\ninner body\n"
        "--m--\n");
    const auto m = parse_message(raw);
    ASSERT_EQ(m.attachments.size(), 2u);
    // Four base64 characters give three bytes. The first one is NUL, so the expected string needs
    // its length as well.
    EXPECT_EQ(attachment_bytes(raw, 0), std::optional<std::string>(std::string("\x00\x01\x02", 3)));
    const auto inner = attachment_bytes(raw, 1);
    ASSERT_TRUE(inner);
    EXPECT_NE(inner->find("inner body"), std::string::npos);
    // The size in the list must agree with what is handed out later, as both describe the same
    // decoded bytes.
    EXPECT_EQ(m.attachments[1].size, inner->size());
    EXPECT_EQ(m.attachments[1].mime, "message/rfc822");
    // An index past the end gives nullopt, which a caller can tell from an attachment of no bytes.
    EXPECT_EQ(attachment_bytes(raw, 2), std::nullopt);
    EXPECT_EQ(attachment_bytes("", 0), std::nullopt);
}

// Runs of white space become one blank and both ends are trimmed before the length is measured. Up
// to 160 characters stay as they are; a longer text is cut to 160 and gets an ellipsis. Characters
// are counted, not bytes: "é" and 160 x are 161, so "é" and 159 x remain.
TEST(Snippet, WhiteSpaceAndLength) {
    const std::string s160(160, 'a');
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {"  a \t b\r\n\nc  ", "a b c"},
        {s160, s160},
        {s160 + "b", s160 + "\u2026"},
        {std::string(159, 'a') + " b c", std::string(159, 'a') + " \u2026"},
        {std::string(200, ' '), ""},
        {"\u00E9" + std::string(160, 'x'), "\u00E9" + std::string(159, 'x') + "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(make_snippet(c.text), c.expected) << c.text;
}

TEST(SafeAttachmentName, StaysInsideItsFolder) {
    struct Case { std::string name; std::string expected; };
    // Only the part behind the last '/' or '\' is kept, then leading dots, control characters and
    // marks that change the writing direction are removed. If nothing is left, as with "..." or
    // "dir/", the name is "attachment-" plus the number passed in. A long name is cut to 255 bytes
    // in front of its extension: 251 x and the 4 bytes of ".txt". The literal after \x7f is split
    // because the 'c' would otherwise be read as another hex digit.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {".bashrc", "bashrc"},
        {"...", "attachment-3"},
        {"a\nb\x01\x7f" "c.txt", "abc.txt"},
        {"invoice\u202Egpj.exe", "invoicegpj.exe"},
        {"\u2067x\u2069\u200F.pdf", "x.pdf"},
        {"", "attachment-3"},
        {"dir/", "attachment-3"},
        {std::string(300, 'x') + ".txt", std::string(251, 'x') + ".txt"},
        {std::string(200, 'x') + std::string(30, '\xC3'), std::string(200, 'x')}, // invalid bytes dropped
    };
    for (const auto& c : cases) EXPECT_EQ(safe_attachment_name(c.name, 3), c.expected) << c.name;
    // A cut never splits a character.
    const std::string long_utf8 = [] { std::string s; for (int i = 0; i < 200; ++i) s += "\u00E9"; return s; }();
    // The name is 400 bytes, two for each letter. A cut at byte 255 would halve the 128th letter,
    // so the result must end at a whole one before it.
    const auto cut = safe_attachment_name(long_utf8, 1);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(vantrel::utf8::repair(cut), cut);
}

TEST(HtmlToText, HostileInputStaysLinearAndBounded) {
    struct Case { const char* name; std::string html; };
    // Each input would make a simple reader recurse too deeply or scan the same text over and
    // over. For the link, trying the 500,000-character address afresh at each place in five
    // million letters would take about 2.5 million million comparisons, as it fails only at its
    // final 'b'.
    const Case cases[] = {
        {"deep divs", std::string(200000, 'x').replace(0, 200000, [] {
             // This text replaces all 200,000 x, so the input is 100,000 open tags followed by
             // "deep".
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "<div>";
             return s + "deep";
         }())},
        {"unclosed tables", [] { std::string s; for (int i = 0; i < 50000; ++i) s += "<table><tr><td>"; return s; }()},
        {"huge text", std::string(5000000, 'a')},
        {"address nearly repeating a long text",
         "<a href=\"" + std::string(500000, 'a') + "b\">" + std::string(5000000, 'a') + "</a>"},
        {"many links", [] { std::string s; for (int i = 0; i < 100000; ++i) s += "<a href='http://x/'>y</a> "; return s; }()},
        // Nested past the tree builder's depth, the rest is read flat.
        {"deep, then many unclosed scripts and end tags", [] {
             // Room for 300 tags of five characters, filled in place below.
             std::string s(300 * 5, ' ');
             for (int i = 0; i < 300; ++i) s.replace(static_cast<std::size_t>(i) * 5, 5, "<div>");
             // None of the end tags is complete. A search for the end of each script that ran to
             // the end of the input would be repeated 100,000 times.
             for (int i = 0; i < 100000; ++i) s += "<script></scrip</scrip";
             return s;
         }()},
        {"deep, then references and lone brackets", [] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += "<div>";
             // References without digits or a closing semicolon and tags that are never closed,
             // 5.5 million characters in all.
             for (int i = 0; i < 500000; ++i) s += "&#x&amp<a <";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        // The steady clock is not moved by changes of the system time, which could otherwise spoil
        // the measurement.
        const auto start = std::chrono::steady_clock::now();
        const auto text = html_to_text(c.html, 100);
        const auto took = std::chrono::steady_clock::now() - start;
        // Even input that comes to hardly any text must give a result, not nullopt.
        EXPECT_TRUE(text) << c.name;
        // Not a speed target: a generous bound that only a quadratic walk or a hang would cross.
        EXPECT_LT(took, std::chrono::seconds(20)) << c.name;
    }
}

TEST(HtmlToText, DeepNestingKeepsEveryText) {
    // Puts the inner text below the given number of divs, between two paragraphs. The one behind
    // holds a link and character references, which shows that markup is still understood after the
    // deep part has been closed.
    const auto nested = [](int depth, std::string_view inner) {
        std::string s = "<p>before</p>";
        for (int i = 0; i < depth; ++i) s += "<div>";
        s += inner;
        for (int i = 0; i < depth; ++i) s += "</div>";
        return s + "<p>after <a href=\"https://x.test/\">link</a> &amp; &#233;&eacute;</p>";
    };
    struct Case { int depth; std::string inner; std::string expected; };
    // The expected text is the same at 10, 300 and 100,000 levels, so the change to flat reading
    // must not show. In the third case a script with a tag inside a string and a comment with a
    // paragraph inside sit at the deep end; neither may leak into the text, while the list and the
    // line break keep their layout.
    const Case cases[] = {
        {10, "deep", "before\n\ndeep\n\nafter link <https://x.test/> & éé"},
        {300, "deep", "before\n\ndeep\n\nafter link <https://x.test/> & éé"},
        {300, "<ul><li>x</li></ul><script>var a = '<div>';</script><!-- <p>hidden</p> -->deep<br>end",
         "before\n\n\u2022 x\n\ndeep\nend\n\nafter link <https://x.test/> & éé"},
        {100000, "deep", "before\n\ndeep\n\nafter link <https://x.test/> & éé"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        // A missing result turns into "(none)", which matches no expected text and is easy to spot
        // in the failure message.
        EXPECT_EQ(html_to_text(nested(c.depth, c.inner), 100).value_or("(none)"), c.expected) << c.depth;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.depth;
    }
    // Through the parser: an HTML-only message keeps its text and snippet.
    const auto m = parse_message("Content-Type: text/html\r\n\r\n" + nested(5000, "deep words"));
    // The message has no plain part, so both the text and the snippet have to come from the HTML
    // 5000 levels down.
    EXPECT_NE(m.text.find("deep words"), std::string::npos);
    EXPECT_NE(m.snippet.find("deep words"), std::string::npos);
}

TEST(HtmlToText, Layout) {
    struct Case { const char* html; const char* expected; };
    // A link's address is added in angle brackets only if the link text does not contain it
    // already; "mailto:" is left out of that comparison. "aab" is found in "aaab" from its second
    // letter, so a failed partial match must not skip too far ahead. "abc" is not in "ab" and is
    // therefore shown. Blanks are folded, except inside pre.
    const Case cases[] = {
        {"<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"a<br>b", "a\nb"},
        {"<ul><li>x</li><li>y</li></ul>", "\u2022 x\n\u2022 y"},
        {"<ol><li>x</li><li>y</li></ol>", "1. x\n2. y"},
        {"<a href=\"https://example.com/\">site</a>", "site <https://example.com/>"},
        {"<a href=\"https://example.com/\">https://example.com/</a>", "https://example.com/"},
        {"<a href=\"https://example.com/\">see https://example.com/ now</a>", "see https://example.com/ now"},
        {"<a href=\"mailto:ann@example.com\">Mail ann@example.com</a>", "Mail ann@example.com"},
        {"<a href=\"abab\">ababa</a> <a href=\"aab\">aaab</a> <a href=\"abc\">ab</a>",
         "ababa aaab ab <abc>"},
        {"<style>p{}</style><script>x()</script>Hi &amp; bye", "Hi & bye"},
        {"<pre>a  b\n c</pre>", "a  b\n c"},
        {"  lots   of \n spaces ", "lots of spaces"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html, 100).value_or("(none)"), c.expected) << c.html;
    // Fifty words of five characters make 250, so at a width of 100 the text has to be wrapped.
    const std::string words = [] { std::string s; for (int i = 0; i < 50; ++i) s += "word "; return s; }();
    const auto wrapped = html_to_text("<p>" + words + "</p>", 100);
    ASSERT_TRUE(wrapped);
    // Walks from one line end to the next; after the last one, end is set to the size so that the
    // final line is measured too.
    for (std::size_t start = 0, end; start < wrapped->size(); start = end + 1) {
        end = wrapped->find('\n', start);
        if (end == std::string::npos) end = wrapped->size();
        // The text is plain ASCII, so bytes and characters are the same here.
        EXPECT_LE(end - start, 100u);
    }
}

} // namespace
