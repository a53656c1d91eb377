/*
 * Checks how a compose window becomes an outgoing mail, from splitting the recipients to the
 * finished MIME bytes. sender() and compose() supply the inputs, and build_outgoing_message()
 * returns either the bytes with the envelope or an error text for the user. The tests search the
 * bytes directly or parse them again with GMime, and attachments are real files in a TempDir that
 * is deleted when it goes out of scope. Several cases put line breaks into names, subjects or
 * addresses to check that no extra header comes of them.
 */
#include "compose/outgoing_message.hpp"

#include <gtest/gtest.h>

#include <gmime/gmime.h>

#include <fstream>

namespace vantrel::mail {
namespace {

Account sender(std::string name = "Ann Example") {
    Account a;
    a.id = "acct-1";
    a.name = std::move(name);
    a.email = "ann@example.org";
    return a;
}

// The spaces around the subject are there to be trimmed: the header test expects "Subject: Hello"
// with the line end right after it.
ComposeWindow compose(std::string to, std::string cc = "", std::string bcc = "") {
    ComposeWindow c;
    c.to = std::move(to);
    c.cc = std::move(cc);
    c.bcc = std::move(bcc);
    c.subject = "  Hello  ";
    c.body = "Line one\r\nLine two\n";
    return c;
}

// Keeps the line end of the last header, so a search for a header together with its "\r\n" also
// works for the last one.
std::string header_block(const std::string& bytes) { return bytes.substr(0, bytes.find("\r\n\r\n") + 2); }

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "builder-XXXXXX").string();
        // mkdtemp writes the name it chose over the X characters, so it needs the writable buffer
        // of a string and not a literal.
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        auto p = path / name;
        // Binary mode keeps the bytes as given. The stream is a temporary and closes at the end of
        // the statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

TEST(BuilderRecipients, SplittingAndParsing) {
    // A comma or semicolon inside quotes does not split, so "Doe, John" stays one recipient, and
    // separators at the end add none. An unclosed quote takes in the comma after it, so the whole
    // text counts as one recipient and is repeated in the error.
    struct Case {
        std::string text;
        std::vector<Mailbox> want;
        std::string error; // empty: success
    } cases[] = {
        {"a@x.org;\nb@y.org,", {{"", "a@x.org"}, {"", "b@y.org"}}, ""},
        {"\"Doe, John\" <j@x.org>", {{"Doe, John", "j@x.org"}}, ""},
        {"Ann B. <ann@x.org>; bob@y.org", {{"Ann B.", "ann@x.org"}, {"", "bob@y.org"}}, ""},
        {"  ", {}, ""},
        {"Jürgen <jürgen@bücher.de>", {{"Jürgen", "jürgen@bücher.de"}}, ""},
        {"\"Unbalanced <u@x.org>, v@y.org", {}, "\"\"Unbalanced <u@x.org>, v@y.org\" isn't an email address"},
        {"good@x.org, not an address", {}, "\"not an address\" isn't an email address"},
        {"a@x.org b@y.org", {}, "\"a@x.org b@y.org\" isn't an email address"},
        {"<a@x.org> <b@y.org>", {}, "\"<a@x.org> <b@y.org>\" isn't an email address"},
        {"x <a@x.org>junk", {}, "\"x <a@x.org>junk\" isn't an email address"},
        {"a<b@x.org", {}, "\"a<b@x.org\" isn't an email address"},
        {"x <a@b@c.org>", {}, "\"x <a@b@c.org>\" isn't an email address"},
        {"a..b@x.org", {}, "\"a..b@x.org\" isn't an email address"},
        {"@x.org", {}, "\"@x.org\" isn't an email address"},
        {"\"a>b\"@x.org", {}, "\"\"a>b\"@x.org\" isn't an email address"},
        {"x <\"a<b\"@x.org>", {}, "\"x <\"a<b\"@x.org>\" isn't an email address"},
    };
    for (const auto& c : cases) {
        auto r = split_recipients(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.text << ": " << r.error();
            EXPECT_EQ(*r, c.want) << c.text;
        } else {
            // One bad recipient fails the whole list, even after a good one, and the error quotes
            // only the bad piece.
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(BuilderRecipients, LineBreaksInsideOneRecipientAreRefused) {
    // A lone carriage return is enough to refuse a recipient, and quotes around the line break do
    // not help.
    const char* cases[] = {"a\r@x.org", "\"Evil\r\nBcc: x@y.org\" <a@x.org>", "a@x.org\rBcc: c@d.org"};
    for (const char* c : cases) EXPECT_FALSE(parse_recipient(c)) << c;
}

TEST(BuilderMimeTypes, ByExtension) {
    // The type follows the text after the last dot, in upper or lower case, so archive.tar.zip is
    // a zip. An extension without an entry, or none at all, gives the general binary type.
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {{"report.PDF", "application/pdf"}, {"notes.Txt", "text/plain"},
                 {".profile", "application/octet-stream"}, {"slides.ppt", "application/octet-stream"},
                 {"..", "application/octet-stream"}, {"archive.tar.zip", "application/zip"},
                 {"photo.JPEG", "image/jpeg"}, {"plain", "application/octet-stream"},
                 {"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"}};
    for (const auto& c : cases) EXPECT_EQ(attachment_mime_type(c.name), c.type) << c.name;
}

TEST(BuilderMessage, HeadersEnvelopeAndBcc) {
    // A Bcc recipient must be in the envelope, or the mail would not reach them, but neither the
    // header nor the address may appear in the message. That is why "hidden" is searched for as
    // well as "Bcc:".
    struct Case {
        const char* name;
        Account account;
        ComposeWindow window;
        std::vector<std::string> present, absent;
        std::vector<std::string> envelope;
    } cases[] = {
        {"to and cc", sender(), compose("bob@y.org", "Cat <cat@z.org>"),
         {"From: Ann Example <ann@example.org>", "To: bob@y.org", "Cc: Cat <cat@z.org>", "Subject: Hello\r\n", "Date: "},
         {"Bcc", "Message-Id"},
         {"bob@y.org", "cat@z.org"}},
        {"bcc only", sender(), compose("", "", "hidden@y.org"), {"From: "}, {"To:", "Cc:", "Bcc:", "hidden"},
         {"hidden@y.org"}},
        {"no display name", sender(""), compose("bob@y.org"), {"From: ann@example.org\r\n"}, {"<ann@"},
         {"bob@y.org"}},
        {"comma in name", sender("Doe, Ann"), compose("bob@y.org"), {"From: \"Doe, Ann\" <ann@example.org>"}, {},
         {"bob@y.org"}},
    };
    for (const auto& c : cases) {
        auto m = build_outgoing_message(c.account, c.window);
        ASSERT_TRUE(m) << c.name << ": " << m.error();
        std::string headers = header_block(m->bytes);
        for (const auto& p : c.present) EXPECT_NE(headers.find(p), std::string::npos) << c.name << " lacks " << p << "\n" << headers;
        for (const auto& a : c.absent) EXPECT_EQ(headers.find(a), std::string::npos) << c.name << " has " << a;
        EXPECT_EQ(m->envelope_recipients, c.envelope) << c.name;
        EXPECT_EQ(m->envelope_sender, "ann@example.org");
    }
}

TEST(BuilderMessage, FailuresInOrder) {
    // The small lambdas change one field of an otherwise good input, so each row has a single
    // reason to fail. A line break in the sender's name is reported with the address, and a To
    // field of separators alone counts as empty.
    struct Case {
        const char* name;
        Account account;
        ComposeWindow window;
        std::string error;
    } cases[] = {
        {"bad sender", [] { auto a = sender(); a.email = "not-an-address"; return a; }(), compose("b@y.org"),
         "not-an-address isn't a valid sender address"},
        {"sender with line break", [] { auto a = sender("Ann\r\nBcc: x@y.org"); return a; }(), compose("b@y.org"),
         "ann@example.org isn't a valid sender address"},
        {"quoted angle bracket in the sender", [] { auto a = sender(); a.email = "\"a>b\"@x.org"; return a; }(),
         compose("b@y.org"), "\"a>b\"@x.org isn't a valid sender address"},
        {"no recipient", sender(), compose(" ; , "), "Add at least one recipient."},
        {"bad cc after good to", sender(), compose("b@y.org", "oops"), "\"oops\" isn't an email address"},
        {"missing attachment", sender(), [] { auto c = compose("b@y.org"); c.attachments = {"/nonexistent/x.pdf"}; return c; }(),
         "Couldn't attach /nonexistent/x.pdf: No such file or directory"},
    };
    for (const auto& c : cases) {
        auto m = build_outgoing_message(c.account, c.window);
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error(), c.error) << c.name;
    }
}

TEST(BuilderMessage, Utf8TextAndBase64Attachments) {
    TempDir dir;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    std::string binary("\x00\x01\xFF\r\n\x80 pdf", 10);
    auto pdf = dir.write("report.PDF", binary);
    auto txt = dir.write("notes.Txt", "plain words\n");
    auto c = compose("bob@y.org");
    // The break and the text after it try to start a header of their own; they have to stay within
    // the subject.
    c.subject = "Grüße\r\nBcc: evil@x.org";
    c.body = "Grüße aus Köln\r\nZeile zwei";
    c.attachments = {pdf, txt};
    c.in_reply_to = "<abc@x.org>";
    // A folded value, broken over two lines; it is expected back on one line with a single space.
    c.references = "<r1@x.org>\r\n <r2@y.org>";
    auto m = build_outgoing_message(sender(), c);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->bytes.find("\nBcc:"), std::string::npos);
    EXPECT_EQ(m->bytes.find("\nBcc:"), std::string::npos) << m->bytes;
    // Equal first and last positions mean that the text does not occur a second time.
    EXPECT_EQ(m->bytes.find("Bcc: evil"), m->bytes.rfind("Bcc: evil")) << "the subject stays one header";

    g_mime_init();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(m->bytes.data(), m->bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    ASSERT_NE(parsed, nullptr);
    EXPECT_STREQ(g_mime_object_get_header(GMIME_OBJECT(parsed), "In-Reply-To"), "<abc@x.org>");
    EXPECT_STREQ(g_mime_object_get_header(GMIME_OBJECT(parsed), "References"), "<r1@x.org> <r2@y.org>");
    EXPECT_NE(std::string(g_mime_message_get_subject(parsed)).find("Grüße"), std::string::npos);
    GMimeObject* body = g_mime_message_get_mime_part(parsed);
    ASSERT_TRUE(GMIME_IS_MULTIPART(body));
    GMimeMultipart* mixed = GMIME_MULTIPART(body);
    // The text comes first, followed by the two attachments in the order they were given.
    ASSERT_EQ(g_mime_multipart_get_count(mixed), 3);
    GMimeTextPart* text = GMIME_TEXT_PART(g_mime_multipart_get_part(mixed, 0));
    // GMime hands over a new string here, so it has to be released with g_free. The expected text
    // has a plain line feed where the body had CR LF.
    char* decoded = g_mime_text_part_get_text(text);
    EXPECT_STREQ(decoded, "Grüße aus Köln\nZeile zwei");
    g_free(decoded);
    EXPECT_STREQ(g_mime_object_get_content_type_parameter(GMIME_OBJECT(text), "charset"), "utf-8");
    struct Want {
        const char* file;
        const char* type;
        std::string bytes;
    } want[] = {{"report.PDF", "application/pdf", binary}, {"notes.Txt", "text/plain", "plain words\n"}};
    for (int i = 0; i < 2; ++i) {
        // Part 0 is the text, so attachment i is part i + 1.
        GMimePart* part = GMIME_PART(g_mime_multipart_get_part(mixed, i + 1));
        EXPECT_STREQ(g_mime_part_get_filename(part), want[i].file);
        EXPECT_EQ(g_mime_part_get_content_encoding(part), GMIME_CONTENT_ENCODING_BASE64);
        char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(GMIME_OBJECT(part)));
        EXPECT_STREQ(type, want[i].type);
        g_free(type);
        GMimeStream* out = g_mime_stream_mem_new();
        // Writing out the content undoes the base64, so the result can be compared with the bytes
        // of the file.
        g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), out);
        // The array belongs to the stream, so it has to be copied before the stream is released.
        GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(array->data), array->len), want[i].bytes) << want[i].file;
        g_object_unref(out);
    }
    // Only these three are owned here. The parts fetched above belong to the parsed message and go
    // with it.
    g_object_unref(parsed);
    g_object_unref(parser);
    g_object_unref(stream);
}

TEST(BuilderMessage, AttachmentNameCannotAddHeaders) {
    TempDir dir;
    // POSIX allows line breaks in file names, so a real file can carry text that looks like a
    // header.
    auto evil = dir.write("a\r\nX-Injected: yes\nb.txt", "x");
    auto c = compose("bob@y.org");
    c.attachments = {evil};
    auto m = build_outgoing_message(sender(), c);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->bytes.find("\nX-Injected"), std::string::npos) << m->bytes;
    // The first blank line must be the one that ends the main headers, found one byte into
    // "\r\n\r\n". A bare line feed before an empty line further up would make the left side
    // smaller.
    EXPECT_EQ(m->bytes.find("\n\r\n"), m->bytes.find("\r\n\r\n") + 1) << "no early end of a header block";
}

TEST(BuilderRecords, ComposeIdsAndEmptySetupForm) {
    // The counter is passed by reference and moves on with each window: 7 and 8 are given out and
    // 9 is next, so two open windows do not share an id.
    std::uint64_t next = 7;
    auto a = new_compose_window(next);
    auto b = new_compose_window(next);
    EXPECT_EQ(a.id, 7u);
    EXPECT_EQ(b.id, 8u);
    EXPECT_EQ(next, 9u);
    SetupWindow setup;
    EXPECT_EQ(setup.provider, 255);
    EXPECT_FALSE(setup.imap || setup.smtp || setup.error || setup.check_rx || setup.checking);
}

} // namespace
} // namespace vantrel::mail
