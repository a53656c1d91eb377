// Frame times of the mail window, headless (the shell's harness: toolkit context, built fonts, no
// renderer), over a real store:
// - the reading pane showing a 2.5 MB plain-text message: a frame in which nothing changed, and a
//   frame right after the pane's width changed (the body is laid out again);
// - a compose window whose To ends in a two-letter fragment, over 100,000 stored messages: the
//   store's suggestion query on its own, and a whole frame.
// Medians of repeated frames, in milliseconds.
#include "app/compose_form.hpp"
#include "app/mail_program.hpp"
#include "support/mail_app_fixture.hpp"

#include "vantrel/gui_harness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

double median_ms(int runs, const std::function<void()>& step) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::unique_ptr<gui::Harness> mail_window(test::MailFixture& f, ImVec2 size = {1280, 800}) {
    return std::make_unique<gui::Harness>(
        [&f](gui::CreationContext& cc) -> std::unique_ptr<gui::Program> {
            return mail::create_mail_program(cc.ctx, f.open_store(), f.secrets(), f.workers->starter());
        },
        size);
}

mail::MailApp& state(gui::Harness& h) { return h.program_as<mail::MailProgram>().state(); }

// About 2.5 MB of plain text in 40,000 lines of ordinary words.
std::string big_body() {
    static const char* words[] = {"the", "quarterly", "numbers", "are", "attached", "and", "we", "should",
                                  "meet", "on", "Tuesday", "to", "go", "through", "them", "together"};
    std::string body;
    std::size_t w = 0;
    for (int line = 0; line < 40000; ++line) {
        std::string text;
        while (text.size() < 62) {
            text += words[w++ % 16];
            text += ' ';
        }
        body += text;
        body += '\n';
    }
    return body;
}

void reading_pane() {
    test::MailFixture f;
    f.add_account(test::test_account("a", "a@example.com"), "secret");
    const std::string body = big_body();
    const auto id = f.add_message("a", 1, "Big report", body);
    auto h = mail_window(f);
    h->frames(3);
    state(*h).select_message(id);
    h->frames(3);
    const double steady = median_ms(30, [&] { h->frame(); });
    bool narrow = false;
    const double resized = median_ms(10, [&] {
        narrow = !narrow;
        h->set_display_size(ImVec2(narrow ? 1279.0f : 1280.0f, 800));
        h->frame();
    });
    fmt::print("reading pane, {:.1f} MB body: frame {:.2f} ms, frame after a width change {:.2f} ms\n",
               static_cast<double>(body.size()) / 1e6, steady, resized);
}

void suggestions() {
    test::MailFixture f;
    f.add_account(test::test_account("a", "a@example.com"), "secret");
    {
        auto opened = f.open_store();
        auto tx = opened.store.begin();
        if (!tx) return;
        static const char* people[] = {"Ann Lee", "Bob Stone", "Carol Diaz", "Dan Oneil", "Eve Park", "Frank Moss",
                                       "Gina Roy", "Hugo Bell", "Iris Chen", "Jon Kim", "Kate Fox", "Liam Hart"};
        for (int i = 0; i < 100000; ++i) {
            mail::ParsedMessage m;
            m.subject = fmt::format("Message {}", i);
            m.from_name = people[i % 12];
            m.from_addr = fmt::format("sender{}@example{}.com", i % 3000, i % 7);
            m.to = {mail::Address{"", "a@example.com"}};
            m.date = 1700000000 + i;
            if (!opened.store.upsert_message("a", "INBOX", static_cast<std::uint32_t>(i + 1), m, true, false, false, 100))
                return;
        }
        if (!tx->commit()) return;
    }
    auto h = mail_window(f);
    h->frames(3);
    state(*h).new_compose();
    state(*h).composes[0].to = "ann@example.org, bo";
    h->frames(3);
    const double query = median_ms(20, [&] { (void)mail::compose_suggestions(state(*h).composes, state(*h).store); });
    const double frame = median_ms(20, [&] { h->frame(); });
    fmt::print("suggestions over 100,000 messages: the store's query {:.2f} ms, a frame with a compose window "
               "{:.2f} ms\n",
               query, frame);
}

} // namespace

int main() {
    reading_pane();
    suggestions();
    return 0;
}
