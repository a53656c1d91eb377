/*
 * Plays a scripted server to ImapClient. A test supplies a function that maps the command text to
 * an answer, in which {tag} stands for the tag of the command. The client must read the greeting
 * first; each call then sends a command and reads untagged lines up to the tagged one. Tests judge
 * the value or ImapError returned, the bytes the server recorded, and often broken(), which tells
 * whether the connection can still be used. The last test uses a real loopback socket instead.
 */
#include "imap/imap_client.hpp"
#include "support/scripted_imap.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::mail {
namespace {

using testing::ok;
using testing::ScriptedServer;

// The server is shared with the client's stream, so a test can change its behaviour or read what
// was written while the client lives. The reply is installed before the client exists and the
// greeting is consumed here, so a test body starts at its first command. Replies that capture by
// reference rely on the captured value outliving the Fixture.
struct Fixture {
    std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>();
    std::unique_ptr<ImapClient> client;
    explicit Fixture(std::function<std::string(const std::string&)> reply, ImapLimits limits = {}) {
        server->reply = std::move(reply);
        client = std::make_unique<ImapClient>(testing::scripted_stream(server), limits);
        EXPECT_TRUE(client->read_greeting());
    }
};

TEST(ImapQuote, EscapesAndRefusesLineBreaks) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"INBOX", "\"INBOX\""},
        {"Sent Items", "\"Sent Items\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"", "\"\""},
        {"pass\rword", std::nullopt},
        {"pass\nword", std::nullopt},
        {std::string("pa\0ss", 5), std::nullopt},
    };
    // A quote and a backslash each gain a backslash, so the five characters a"b\c become nine with
    // the outer quotes. CR, LF and NUL are refused. The NUL case passes the length 5 because a
    // plain char pointer would end at the NUL and leave an acceptable "pa".
    for (const auto& c : cases) {
        auto q = quote_string(c.in);
        if (c.out) {
            ASSERT_TRUE(q) << c.in;
            EXPECT_EQ(*q, *c.out);
        } else {
            ASSERT_FALSE(q) << c.in;
            EXPECT_EQ(q.error().kind, ImapError::Kind::Invalid);
        }
    }
}

TEST(ImapQuote, RefusedValuesAreNeverSent) {
    struct Case {
        const char* name;
        std::function<bool(ImapClient&)> call;
    } cases[] = {
        {"login user", [](ImapClient& c) { return !!c.login("me\r\nA2 LOGOUT", "pw"); }},
        {"login password", [](ImapClient& c) { return !!c.login("me", "p\nw"); }},
        {"select", [](ImapClient& c) { return !!c.select("INBOX\r\nA9 DELETE x"); }},
        {"move", [](ImapClient& c) { return !!c.uid_move("1", std::string("a\0b", 3)); }},
        {"append", [](ImapClient& c) { return !!c.append("Sent\n", "(\\Seen)", "x").has_value(); }},
    };
    for (const auto& c : cases) {
        Fixture f([](const std::string&) { return ok(); });
        EXPECT_FALSE(c.call(*f.client)) << c.name;
        // The password case shows that all arguments are checked before the first byte goes out:
        // the user name "me" is fine, yet nothing may be written. Otherwise half a command would
        // be left on the wire.
        EXPECT_TRUE(f.server->written.empty()) << c.name;
        EXPECT_FALSE(f.client->broken()) << c.name;
    }
}

TEST(ImapLogin, RefusalTextNeverCarriesThePassword) {
    const char* answers[] = {"{tag} BAD Error in IMAP command LOGIN \"me\" \"s3cr\\\"et\"\r\n",
                             "{tag} NO bad password s3cr\"et for me\r\n"};
    // The first answer echoes the password in its quoted form with the backslash, the second in
    // its raw form, and both must be masked. Searching for the prefix s3cr also catches a mask
    // that covers only the rest.
    for (const char* answer : answers) {
        Fixture f([&](const std::string&) { return std::string(answer); });
        auto r = f.client->login("me", "s3cr\"et");
        ASSERT_FALSE(r) << answer;
        EXPECT_EQ(r.error().text.find("s3cr"), std::string::npos) << r.error().text;
        EXPECT_NE(r.error().text.find("***"), std::string::npos) << r.error().text;
    }
}

TEST(ImapUidSet, ChunksKeepOrderAndDuplicates) {
    std::vector<std::uint32_t> uids;
    // 1001 UIDs make chunks of 500, 500 and 1, so the last chunk is a bare number without a comma.
    for (std::uint32_t i = 1; i <= 1001; ++i) uids.push_back(i);
    auto chunks = uid_set_chunks(uids);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_TRUE(chunks[0].starts_with("1,2,3,"));
    EXPECT_TRUE(chunks[0].ends_with(",500"));
    EXPECT_TRUE(chunks[1].starts_with("501,"));
    EXPECT_EQ(chunks[2], "1001");
    std::vector<std::uint32_t> dup{7, 3, 7};
    EXPECT_EQ(uid_set_chunks(dup), std::vector<std::string>{"7,3,7"});
    // No UIDs gives no chunk rather than one empty string, so a loop over the chunks has nothing
    // to send.
    EXPECT_TRUE(uid_set_chunks({}).empty());
}

TEST(ImapList, DelimitersAndNameForms) {
    // The literal {9} covers exactly Weird "(x, whose quote and parenthesis are plain data; a
    // parser that went on tokenizing inside it would lose its place. NIL means the server has no
    // delimiter, while the quoted double backslash on the wire is a delimiter of one backslash.
    Fixture f([](const std::string&) {
        return ok("* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
                  "* LIST (\\Noselect \\HasChildren) NIL \"[Gmail]\"\r\n"
                  "* LIST (\\Sent) \".\" \"Sent Items\"\r\n"
                  "* LIST () \"\\\\\" {9}\r\nWeird \"(x\r\n"
                  "* LIST (\\Junk) \"/\" \"Sp\\\"am\"\r\n");
    });
    auto list = f.client->list("", "*");
    ASSERT_TRUE(list) << list.error().text;
    ASSERT_EQ(list->size(), 5u);
    EXPECT_EQ(f.server->commands.back(), "LIST \"\" \"*\"");
    struct Want {
        std::string name;
        std::optional<std::string> delim;
        std::size_t attrs;
    } want[] = {{"INBOX", "/", 1}, {"[Gmail]", std::nullopt, 2}, {"Sent Items", ".", 1},
                {"Weird \"(x", "\\", 0}, {"Sp\"am", "/", 1}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ((*list)[i].name, want[i].name);
        EXPECT_EQ((*list)[i].delimiter, want[i].delim) << want[i].name;
        EXPECT_EQ((*list)[i].attributes.size(), want[i].attrs) << want[i].name;
    }
    EXPECT_EQ((*list)[1].attributes[0], "\\Noselect");
}

TEST(ImapSelect, StatusCodesAndUntaggedData) {
    struct Case {
        std::string untagged;
        std::uint32_t exists;
        std::optional<std::uint32_t> uidvalidity;
        std::optional<std::uint32_t> uidnext;
    } cases[] = {
        {"* 172 EXISTS\r\n* 1 RECENT\r\n* OK [UNSEEN 12] x\r\n* OK [UIDVALIDITY 3857529045] UIDs valid\r\n"
         "* OK [UIDNEXT 4392] next\r\n* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n"
         "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n",
         172, 3857529045u, 4392u},
        {"* 0 EXISTS\r\n", 0, std::nullopt, std::nullopt},
        {"* OK [UIDVALIDITY 4294967295] max\r\n* 5 EXISTS\r\n", 5, 4294967295u, std::nullopt},
    };
    // 3857529045 is above 2147483647 and 4294967295 is the largest 32-bit value, so a signed parse
    // would fail here. UIDVALIDITY and UIDNEXT may be absent, and a code may come before EXISTS,
    // as in the last case.
    for (const auto& c : cases) {
        Fixture f([&](const std::string&) { return c.untagged + "{tag} OK [READ-WRITE] SELECT completed\r\n"; });
        auto s = f.client->select("INBOX");
        ASSERT_TRUE(s) << s.error().text;
        EXPECT_EQ(s->exists, c.exists);
        EXPECT_EQ(s->uidvalidity, c.uidvalidity);
        EXPECT_EQ(s->uidnext, c.uidnext);
    }
    // No EXISTS at all is not "0 messages"; an unreadable UIDVALIDITY is not a missing one.
    const char* broken[] = {"* OK [UIDVALIDITY 7] x\r\n", "* 3 EXISTS\r\n* OK [UIDVALIDITY abc] x\r\n",
                            "* 3 EXISTS\r\n* OK [UIDVALIDITY 4294967296] x\r\n", "* 3 EXISTS\r\n* OK [UIDVALIDITY] x\r\n"};
    // 4294967296 is one more than 32 bits hold and would wrap to 0 if cut down. The tagged answer
    // is OK each time, so the failure has to come from the client's own check of the untagged
    // data.
    for (const char* untagged : broken) {
        Fixture f([&](const std::string&) { return untagged + std::string("{tag} OK SELECT completed\r\n"); });
        auto s = f.client->select("INBOX");
        ASSERT_FALSE(s) << untagged;
        EXPECT_EQ(s.error().kind, ImapError::Kind::Protocol) << untagged;
    }
}

TEST(ImapFetch, ItemsInAnyOrderWithLiterals) {
    // Literal lengths include the line breaks: "Subject: hi" is 11 characters plus two CRLF pairs,
    // 15 in all. The response goes on right after the last literal byte, with a closing
    // parenthesis or more items. X-GM-LABELS and MODSEQ have to be skipped as whole values, lists
    // included, or the items after them would be misread.
    Fixture f([](const std::string&) {
        return ok("* 1 FETCH (UID 10 FLAGS (\\Seen) RFC822.SIZE 120 INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" "
                  "BODY[HEADER] {15}\r\nSubject: hi\r\n\r\n)\r\n"
                  "* 2 FETCH (BODY[HEADER] {11}\r\nFrom: a\r\n\r\n FLAGS () UID 11)\r\n"
                  "* 3 FETCH (FLAGS (\\Flagged \\Answered))\r\n"
                  "* 4 FETCH (UID 13 BODY[HEADER] NIL X-GM-LABELS (\"\\\\Inbox\") MODSEQ (5))\r\n"
                  "* 5 fetch (uid 14 rfc822 \"a\")\r\n"
                  "* 6 FETCH (UID 15 BODY[]<0> {3}\r\nabc)\r\n");
    });
    auto items = f.client->uid_fetch("10:*", "(UID FLAGS)");
    ASSERT_TRUE(items) << items.error().text;
    EXPECT_EQ(f.server->commands.back(), "UID FETCH 10:* (UID FLAGS)");
    ASSERT_EQ(items->size(), 6u);
    const auto& a = (*items)[0];
    EXPECT_EQ(a.seq, 1u);
    EXPECT_EQ(a.uid, 10u);
    EXPECT_EQ(a.size, 120u);
    EXPECT_EQ(a.internaldate, "17-Jul-1996 02:44:25 -0700");
    EXPECT_EQ(a.header, "Subject: hi\r\n\r\n");
    EXPECT_EQ(a.flags, std::vector<std::string>{"\\Seen"});
    EXPECT_EQ((*items)[1].uid, 11u);
    EXPECT_EQ((*items)[1].header, "From: a\r\n\r\n");
    EXPECT_EQ((*items)[1].flags, std::vector<std::string>{});
    // A response without a UID is kept in the list with uid unset, so callers must check it before
    // use.
    EXPECT_FALSE((*items)[2].uid);
    EXPECT_EQ((*items)[3].header, "");
    // Item names match in any letter case, and both RFC822 and the partial form BODY[]<0> fill
    // body.
    EXPECT_EQ((*items)[4].body, "a");
    EXPECT_EQ((*items)[5].body, "abc");
}

TEST(ImapFetch, MalformedResponsesFailTheCommand) {
    const char* cases[] = {
        "* 1 FETCH (UID abc FLAGS ())\r\n",
        "* 1 FETCH (UID 0)\r\n",
        "* 1 FETCH (UID 4294967296)\r\n",
        "* 1 FETCH (UID 5 FLAGS)\r\n",
        "* 1 FETCH (UID 5 FLAGS \\Seen)\r\n",
        "* 1 FETCH (UID 5\r\n",
        "* 1 FETCH UID 5\r\n",
        "* 1 FETCH (UID 5 BODY[HEADER] {5}\r\nab",
        "* 1 FETCH (UID 5 RFC822.SIZE -3)\r\n",
        "* 1 FETCH (UID 5 INTERNALDATE \"a\r\nb\")\r\n",
        "* 1 FETCH (((((((((((((((((((((1)))))))))))))))))))))\r\n",
    };
    // A tagged OK follows each of these, so the client must find the damage itself. In the {5}
    // case only two bytes are there, and the literal takes its other three from the tagged line.
    // UID 0 is refused because IMAP UIDs start at 1.
    for (const char* c : cases) {
        Fixture f([&](const std::string&) { return ok(c); });
        auto items = f.client->uid_fetch("1:*", "(UID FLAGS)");
        ASSERT_FALSE(items) << c;
        EXPECT_NE(items.error().kind, ImapError::Kind::No) << c;
        // After a response that cannot be parsed the client does not know where the next one
        // begins, so it gives up the connection.
        EXPECT_TRUE(f.client->broken()) << c;
    }
}

TEST(ImapFetch, LiteralSizesAreCapped) {
    ImapLimits limits;
    limits.max_literal = 1000;
    // The size exceeds the limit of 1000 and no data follows it. The word "limit" in the error
    // therefore shows that the announcement alone was judged, before waiting for the bytes.
    Fixture f([](const std::string&) { return "* 1 FETCH (UID 5 BODY[] {99999999999})\r\n"; }, limits);
    auto items = f.client->uid_fetch("5", "(UID BODY.PEEK[])");
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().kind, ImapError::Kind::Protocol);
    EXPECT_NE(items.error().text.find("limit"), std::string::npos);
}

TEST(ImapStatus, TaggedAnswersAndServerEnd) {
    struct Case {
        std::string answer;
        ImapError::Kind kind;
        std::string text_part;
    } cases[] = {
        {"{tag} NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", ImapError::Kind::No, "AUTHENTICATIONFAILED"},
        {"{tag} BAD Error in IMAP command\r\n", ImapError::Kind::Bad, "Error in IMAP command"},
        {"* BYE Server shutting down\r\n", ImapError::Kind::Bye, "Server shutting down"},
        {"A77 OK wrong tag\r\n", ImapError::Kind::Protocol, "another command"},
        {"+ more\r\n", ImapError::Kind::Protocol, "continuation"},
        {"", ImapError::Kind::Io, "did not answer"},
    };
    // NO and BAD are tagged refusals; the other answers mean a lost or confused session and must
    // get a different kind. The empty answer is a server that ends without a word.
    for (const auto& c : cases) {
        Fixture f([&](const std::string&) { return c.answer; });
        auto r = f.client->login("me", "secret-pw");
        ASSERT_FALSE(r) << c.answer;
        EXPECT_EQ(r.error().kind, c.kind) << c.answer;
        EXPECT_NE(imap_error_text(r.error()).find(c.text_part), std::string::npos) << r.error().text;
        EXPECT_EQ(imap_error_text(r.error()).find("secret-pw"), std::string::npos);
    }
}

TEST(ImapCapability, FromAnswerCodeAndFailure) {
    Fixture f([](const std::string& cmd) {
        if (cmd.starts_with("LOGIN")) return std::string("{tag} OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in\r\n");
        return ok("* CAPABILITY IMAP4rev1 MOVE SPECIAL-USE\r\n");
    });
    ASSERT_TRUE(f.client->login("u", "p"));
    // These capabilities come from the code in LOGIN's tagged OK, without a CAPABILITY command,
    // and the lookup ignores case.
    EXPECT_TRUE(f.client->has_capability("uidplus"));
    auto caps = f.client->capability();
    ASSERT_TRUE(caps);
    EXPECT_TRUE(f.client->has_capability("MOVE"));
    // A CAPABILITY answer replaces the known set instead of adding to it: UIDPLUS was there after
    // the login and is gone now.
    EXPECT_FALSE(f.client->has_capability("UIDPLUS"));

    Fixture g([](const std::string&) { return std::string("{tag} BAD no\r\n"); });
    EXPECT_FALSE(g.client->capability());
    EXPECT_FALSE(g.client->has_capability("MOVE"));
}

TEST(ImapAppend, WaitsForContinuationAndReadsAppendUid) {
    Fixture f([](const std::string& cmd) {
        if (cmd.starts_with("APPEND")) return std::string("{tag} OK [APPENDUID 38505 3955] APPEND completed\r\n");
        return ok();
    });
    std::string message = "Subject: x\r\n\r\nbody\r\n";
    auto r = f.client->append("Sent Items", "(\\Seen)", message);
    ASSERT_TRUE(r) << r.error().text;
    // The result has two layers: the outer one says whether the command worked, the inner one
    // whether the server sent an APPENDUID, which a server without UIDPLUS leaves out.
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->uidvalidity, 38505u);
    EXPECT_EQ((*r)->uid, 3955u);
    // The message is 20 bytes: "Subject: x" is 10, two line breaks 4, "body" 4 and the final line
    // break 2. The server finds the end of the literal by this count alone.
    EXPECT_EQ(f.server->commands.back(), "APPEND \"Sent Items\" (\\Seen) {20}\r\n" + message);

}

TEST(ImapCopy, ReadsCopyUid) {
    // The code holds the UIDVALIDITY, the source set and the destination set. The sets match in
    // order, so 304, 319 and 320 became 3956, 3957 and 3958. The destination is handed on as text,
    // not expanded.
    Fixture f([](const std::string&) { return std::string("{tag} OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n"); });
    auto r = f.client->uid_copy("304,319,320", "Trash");
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->uidvalidity, 38505u);
    EXPECT_EQ((*r)->destination, "3956:3958");
}

TEST(ImapGreeting, ByeAndGarbage) {
    struct Case {
        std::string greeting;
        bool good;
    } cases[] = {{"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", true},
                 {"* PREAUTH ready\r\n", true},
                 {"* BYE go away\r\n", false},
                 {"HTTP/1.1 400\r\n", false},
                 {"", false}};
    for (const auto& c : cases) {
        // Built without Fixture, which expects every greeting to be good.
        auto server = std::make_shared<ScriptedServer>();
        server->greeting = c.greeting;
        ImapClient client(testing::scripted_stream(server));
        EXPECT_EQ(client.read_greeting().has_value(), c.good) << c.greeting;
    }
}

TEST(ImapStartTls, RefusalOrFailedHandshakeNeverFallsBack) {
    struct Case {
        std::string answer;
        bool tls_ok;
        bool good;
    } cases[] = {{"{tag} OK Begin TLS\r\n", true, true},
                 {"{tag} NO not now\r\n", true, false},
                 {"{tag} OK Begin TLS\r\n", false, false},
                 {"{tag} OK Begin TLS\r\n* OK injected\r\n", true, false}};
    // In the last case a plain-text line follows the OK. Bytes that came in before the handshake
    // must not pass for data read under TLS, so the client has to fail even though the handshake
    // itself would succeed.
    for (const auto& c : cases) {
        Fixture f([&](const std::string&) { return c.answer; });
        f.server->tls_ok = c.tls_ok;
        auto r = f.client->starttls();
        EXPECT_EQ(r.has_value(), c.good) << c.answer;
        if (!c.good) {
            EXPECT_TRUE(f.client->broken());
            // What starttls() wrote is on record, so it is cleared first; anything found
            // afterwards can only come from the login.
            f.server->written.clear();
            EXPECT_FALSE(f.client->login("u", "p"));
            EXPECT_TRUE(f.server->written.empty()) << "password sent after a failed STARTTLS";
        }
    }
}

TEST(ImapLiterals, EightBitValuesGoAsLiterals) {
    struct Case {
        const char* name;
        std::function<bool(ImapClient&)> call;
        std::string command;
    } cases[] = {
        {"login", [](ImapClient& c) { return !!c.login("jürgen", "pässwörd"); },
         "LOGIN {7}\r\njürgen {10}\r\npässwörd"},
        {"ASCII user, 8-bit password", [](ImapClient& c) { return !!c.login("me", "ä"); }, "LOGIN \"me\" {2}\r\nä"},
        {"select", [](ImapClient& c) { return !!c.select("Entwürfe"); }, "SELECT {9}\r\nEntwürfe"},
        {"move", [](ImapClient& c) { return !!c.uid_move("4,5", "Grüße \"alt\""); },
         "UID MOVE 4,5 {13}\r\nGrüße \"alt\""},
        {"append", [](ImapClient& c) { return !!c.append("Gesendet é", "(\\Seen)", "x"); },
         "APPEND {11}\r\nGesendet é (\\Seen) {1}\r\nx"},
    };
    // The number in braces counts UTF-8 bytes, not letters: jürgen has six letters but ü takes two
    // bytes, hence {7}. Each argument is decided by itself, so an ASCII user stays quoted beside a
    // literal password. Nothing is escaped inside a literal, as the quotes around alt show.
    for (const auto& c : cases) {
        Fixture f([](const std::string& cmd) {
            // A SELECT answered without EXISTS would fail as a protocol error.
            if (cmd.starts_with("SELECT")) return ok("* 0 EXISTS\r\n");
            return ok();
        });
        EXPECT_TRUE(c.call(*f.client)) << c.name;
        ASSERT_EQ(f.server->commands.size(), 1u) << c.name;
        EXPECT_EQ(f.server->commands[0], c.command) << c.name;
    }
    // Line breaks cannot travel in a literal either.
    Fixture f([](const std::string&) { return ok(); });
    EXPECT_FALSE(f.client->login("me", "pä\r\nss"));
    EXPECT_TRUE(f.server->written.empty());
}

TEST(ImapLiterals, ARefusedLiteralEndsTheCommandAndSendsNoData) {
    // A server may answer a literal's announcement with its tagged answer instead of the go-ahead:
    // the command is over, its data must not follow (it would be read as the next command), and
    // the connection stays usable.
    Fixture f([](const std::string&) { return ok(); });
    f.server->refuse_literals = "{tag} NO [CANNOT] 8-bit passwords are not accepted\r\n";
    auto r = f.client->login("me", "pässwörd");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ImapError::Kind::No);
    EXPECT_NE(imap_error_text(r.error()).find("8-bit passwords are not accepted"), std::string::npos);
    EXPECT_EQ(f.server->written.find("pässwörd"), std::string::npos) << f.server->written;
    EXPECT_FALSE(f.client->broken());
    f.server->refuse_literals.reset();
    EXPECT_TRUE(f.client->noop());
    // The LOGIN is recorded only up to its announcement, and NOOP arrives as a command of its own.
    EXPECT_EQ(f.server->commands, (std::vector<std::string>{"LOGIN \"me\" {10}", "NOOP"}));

    // A tagged OK in place of the go-ahead cannot be told from an answer to a command never
    // fully sent: the connection is given up.
    Fixture ok_instead([](const std::string&) { return ok(); });
    ok_instead.server->refuse_literals = "{tag} OK what data?\r\n";
    EXPECT_FALSE(ok_instead.client->select("Entwürfe"));
    EXPECT_TRUE(ok_instead.client->broken());
}

TEST(ImapStartTls, NoStartTlsOfferedIsSaidBeforeSending) {
    struct Case {
        const char* name;
        std::string greeting;
        std::vector<std::string> commands; // what the client sends before giving up
        bool offered;
    } cases[] = {
        {"capabilities in the greeting", "* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] hi\r\n", {}, false},
        {"capabilities asked for", "* OK hi\r\n", {"CAPABILITY"}, false},
        {"offered", "* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", {"STARTTLS"}, true},
    };
    // A greeting that lists capabilities settles the question at once; one without them costs a
    // CAPABILITY command first. The offered case fails too, but only because the script answers
    // BAD, so the command lists tell the three apart.
    for (const auto& c : cases) {
        auto server = std::make_shared<ScriptedServer>();
        server->greeting = c.greeting;
        server->reply = [](const std::string& cmd) {
            if (cmd == "CAPABILITY") return ok("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n");
            if (cmd == "STARTTLS") return std::string("{tag} BAD Unrecognized command\r\n");
            return ok();
        };
        ImapClient client(testing::scripted_stream(server));
        ASSERT_TRUE(client.read_greeting()) << c.name;
        auto r = client.starttls();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(server->commands, c.commands) << c.name;
        if (!c.offered) {
            EXPECT_EQ(imap_error_text(r.error()), "the server offers no STARTTLS") << c.name;
        }
        // The client is broken even when nothing was sent, so a caller cannot go on to sign in
        // without encryption.
        EXPECT_TRUE(client.broken()) << c.name;
    }
}

TEST(ImapBye, LaterFailuresShowTheServersText) {
    Fixture f([](const std::string& cmd) {
        // The server hangs up after its goodbye: later commands get no answer.
        if (cmd.starts_with("LOGIN")) return std::string("{tag} OK Logged in\r\n* BYE Too many connections\r\n");
        return std::string();
    });
    f.server->closed = true;
    // The tagged OK completes the LOGIN, so it succeeds although a BYE comes in the same answer.
    ASSERT_TRUE(f.client->login("me", "pw"));
    auto caps = f.client->capability();
    ASSERT_FALSE(caps);
    EXPECT_EQ(imap_error_text(caps.error()), "the server closed the connection: Too many connections");
    // The goodbye is kept, not used up by the first error, so a second failed command shows the
    // same text.
    auto selected = f.client->select("INBOX");
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error().kind, ImapError::Kind::Bye);
    EXPECT_EQ(imap_error_text(selected.error()), "the server closed the connection: Too many connections");
}

// A real socket whose peer accepts and never answers: the read time-out ends the wait.
TEST(ImapStream, SilentServerTimesOut) {
    // Port 0, left by the zeroed address, lets the system choose a free port, which getsockname
    // reads back. Nothing here calls accept: the kernel completes the connection from the listen
    // queue, so connecting works and the wait for the greeting is what fails.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ConnectOptions options;
    options.io_timeout = std::chrono::milliseconds(200);
    auto stream = connect_stream("127.0.0.1", ntohs(addr.sin_port), false, options);
    ASSERT_TRUE(stream) << stream.error();
    ImapClient client(std::move(*stream));
    auto r = client.read_greeting();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("did not answer in time"), std::string::npos) << r.error().text;
    // The same with TLS from the first byte: the handshake times out.
    auto tls = connect_stream("127.0.0.1", ntohs(addr.sin_port), true, options);
    // connect_stream does the handshake itself, so this time-out shows in its own result.
    EXPECT_FALSE(tls);
    close(listener);
}

} // namespace
} // namespace vantrel::mail
