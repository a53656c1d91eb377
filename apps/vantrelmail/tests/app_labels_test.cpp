// Texts from mail and from the user drawn whole: the toolkit reads "##" in a widget's label as the
// start of its id, so a folder, attachment, account or subject holding it would be cut there.
#include "support/mail_window.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fmt/format.h>

using namespace vantrel::mail;
using vantrel::test::MailWindow;
using vantrel::test::message_with_attachments;
using vantrel::test::test_account;
using vantrel::test::write_file;

namespace {

// The checks count drawn glyphs instead of comparing strings, because a widget's label still holds
// the whole text when its drawing stops at the marks.
class Labels : public MailWindow {
protected:
    void expect_whole(std::string_view label) {
        // A failed ASSERT here leaves only this helper, so a loop in the calling test still goes
        // on to its next label.
        const auto* i = item(label);
        ASSERT_NE(i, nullptr) << label;
        EXPECT_EQ(glyphs_drawn(*i), glyphs_of(label)) << label;
    }
    ImGuiWindow* window_named(std::string_view part) const {
        // The toolkit keeps windows it no longer draws in this list, so inactive ones are skipped.
        // The name is searched for a part because a visible title can stand before the "###" id.
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
        return nullptr;
    }
};

TEST_F(Labels, FoldersDifferingOnlyAfterTwoHashesShowWholeAndStayApart) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    // Both traps are covered. The first pair looks alike if cut at "##", while the second pair
    // would share one id, since "###" makes the toolkit hash only what follows it.
    f.set_folders("a", {{"INBOX", "inbox"}, {"Projects/Sub ##x", ""}, {"Projects/Sub ##y", ""}, {"a###same", ""},
                        {"b###same", ""}});
    f.add_message("a", 1, "Quarterly report", "numbers");
    start();
    for (const char* label : {"📁  Projects/Sub ##x", "📁  Projects/Sub ##y", "📁  a###same", "📁  b###same"})
        expect_whole(label);

    ASSERT_TRUE(harness->click("📁  Projects/Sub ##y"));
    harness->frames(1);
    EXPECT_EQ(app().view, MailView::folder_view("a", "Projects/Sub ##y"));
    ASSERT_TRUE(harness->click("📁  b###same"));
    harness->frames(1);
    EXPECT_EQ(app().view, MailView::folder_view("a", "b###same")) << "a \"###\" in the name does not merge the two";
}

TEST_F(Labels, TheMoveToMenuListsSuchFoldersWholeAndMovesToTheOneChosen) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    f.set_folders("a", {{"INBOX", "inbox"}, {"Projects/Sub ##x", ""}, {"Projects/Sub ##y", ""}});
    f.add_message("a", 1, "Quarterly report", "numbers");
    start();
    // Opening the message can queue worker commands. The drain below discards them, so the later
    // count of one sees the move alone.
    ASSERT_TRUE(harness->click("Quarterly report"));
    harness->frames(1);
    (void)f.workers->drain(0);
    ASSERT_TRUE(harness->click("📁 Move to"));
    harness->frames(1);
    for (const char* label : {"Projects/Sub ##x", "Projects/Sub ##y"}) expect_whole(label);
    ASSERT_TRUE(harness->click("Projects/Sub ##y"));
    harness->frames(1);
    auto sent = f.workers->drain(0);
    ASSERT_EQ(sent.size(), 1u);
    // A name cut at the marks would send "Projects/Sub ", which neither folder is called.
    EXPECT_EQ(std::get<command::Move>(sent[0]).to, "Projects/Sub ##y");
}

TEST_F(Labels, TheViewerShowsAnAttachmentNameWhole) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    // The marks stand in the middle of the name, so a cut would lose "2.txt" and the size. "steps"
    // has five letters, hence "(5 bytes)" in the label.
    write_file(f.dir / "saved.eml", message_with_attachments("Saved letter", {{"plan##2.txt", "steps"}}));
    start();
    harness->drop_files({f.dir / "saved.eml"});
    harness->frames(2);
    expect_whole("📎 plan##2.txt (5 bytes)");
}

TEST_F(Labels, AccountNamesAndAddressesShowWholeInThePaneAndTheSenderMenu) {
    // Name and address both hold the marks, so the joined sender text could be cut in two places.
    auto account = test_account("a", "me##w@example.com");
    account.name = "Ada ##Lovelace";
    f.add_account(account, "secret");
    start();
    expect_whole("me##w@example.com");
    app().new_compose();
    harness->frames(2);
    // The closed drop-down shows the sender.
    const auto* from = item("##from1");
    ASSERT_NE(from, nullptr);
    const std::string sender = "Ada ##Lovelace <me##w@example.com>";
    EXPECT_EQ(glyphs_drawn(*from), glyphs_of(sender)) << "the box shows the whole sender";
    ASSERT_TRUE(harness->click("##from1"));
    harness->frames(1);
    expect_whole(sender);
}

TEST_F(Labels, AComposeWindowTitleShowsTheSubjectWhole) {
    f.add_account(test_account("a", "a@example.com"), "secret");
    start();
    app().new_compose();
    app().composes[0].subject = "Re: build ##42 failed";
    harness->frames(3);
    ImGuiWindow* compose = window_named("###compose1");
    ASSERT_NE(compose, nullptr);
    // Measuring only the title bar keeps text drawn elsewhere in the window out of the count.
    const ImRect bar = compose->TitleBarRect();
    const std::string subject = "Re: build ##42 failed";
    const auto drawn = glyphs_in(compose->Name, bar.Min, bar.Max);
    EXPECT_EQ(drawn.count, glyphs_of(subject));
    // An equal glyph count would not reveal a gap or invisible character slipped between the two
    // marks, but extra width does. The false argument makes the toolkit measure the text after
    // "##" too.
    EXPECT_LE(drawn.right - drawn.left, ImGui::CalcTextSize(subject.c_str(), nullptr, false).x)
        << "nothing is put between the marks";
}

} // namespace
