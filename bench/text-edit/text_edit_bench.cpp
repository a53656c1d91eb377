// Frame times of the text editor widget on large texts, headless (toolkit context with a built
// font atlas, no renderer), next to the toolkit's own InputTextMultiline on the same text.
#include "vantrel/text_edit.hpp"
#include "vantrel/utf8.hpp"

#include <imgui.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vantrel::gui::InputEvent;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Each line is 79 characters and a line feed, 80 bytes, and lines are added until the size is
// reached, so the result rounds up to a multiple of 80. For 1 MiB (1048576 bytes) that is 13108
// lines, 1048640 bytes. The extra 80 reserved bytes cover this overshoot.
std::string lines_text(std::size_t bytes) {
    static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                                  "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et"};
    std::string t;
    t.reserve(bytes + 80);
    std::size_t w = 0;
    while (t.size() < bytes) {
        std::string line;
        while (line.size() < 79) {
            line += words[w++ % 16];
            line += ' ';
        }
        // The word loop can run past 79, so the last word may be cut; the next line goes on with
        // the word after it.
        line.resize(79);
        t += line;
        t += '\n';
    }
    return t;
}

// Same length and words as lines_text, so the two 4 MiB cases differ only in their line breaks.
std::string one_line(std::size_t bytes) {
    std::string t = lines_text(bytes);
    std::replace(t.begin(), t.end(), '\n', ' ');
    return t;
}

// One headless frame with a full-screen window holding a scroll area.
double frame(const std::function<void()>& body) {
    // The time runs from NewFrame through Render, so the toolkit's own frame cost is part of both
    // the widget's and the toolkit's figures.
    const auto t0 = Clock::now();
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("area", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    body();
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    return ms_since(t0);
}

struct Figures {
    double first = 0, typing = 0, idle = 0, toolkit = 0;
    double memory_ratio = 0;
};

// Needs `typed` above zero and a non-empty text, since both end up as divisors. The edits go into
// a copy, so the caller's text serves the next run unchanged.
Figures measure_widget(const std::string& original, bool wrap, int typed) {
    Figures f;
    std::string text = original;
    // A fresh id for every call keeps the editor state of one run out of the next, so `first`
    // really is a first frame.
    static std::uint64_t serial = 0;
    const ImGuiID id = vantrel::gui::text_edit_id("bench", ++serial);
    vantrel::gui::TextEditOptions opts;
    opts.word_wrap = wrap;
    // As the notes editor does: its own changes of the text bump the version.
    opts.text_version = 1;
    std::vector<InputEvent> events;
    vantrel::gui::TextEditInput input;
    // The widget's clock is simulated: it stands still in the first three frames, then moves 0.05
    // s per typed character.
    input.now = 0.0;
    auto draw = [&] {
        input.events = events;
        vantrel::gui::text_edit(input, id, text, opts);
    };
    // Counted in characters, not bytes. Typing in the middle leaves half of the text behind the
    // insertion point.
    const std::size_t middle = vantrel::utf8::count_chars(text) / 2;
    vantrel::gui::text_edit_set_cursor(id, middle);
    vantrel::gui::text_edit_focus(id);
    f.first = frame(draw);
    frame(draw);  // settles the scroll position
    f.idle = frame(draw);
    double total = 0;
    for (int i = 0; i < typed; ++i) {
        InputEvent ev;
        ev.kind = InputEvent::Kind::Char;
        ev.ch = U'a' + static_cast<char32_t>(i % 26);
        // Replaces the list, so that each frame delivers exactly one new character and no earlier
        // one again.
        events = {ev};
        input.now += 0.05;
        total += frame(draw);
    }
    events.clear();
    f.typing = total / typed;
    // Read before the state is forgotten below, and set against the size before typing.
    f.memory_ratio = static_cast<double>(vantrel::gui::text_edit_memory(id)) / static_cast<double>(original.size());
    vantrel::gui::text_edit_forget(id);
    return f;
}

// Handed to place_cb through the UserData pointer, so it and the string it points to must outlive
// the frames that draw the field. `at` is a byte offset.
struct PlaceCursor {
    std::string* text;
    int at;
    bool placed = false;
};

int place_cb(ImGuiInputTextCallbackData* data) {
    auto* p = static_cast<PlaceCursor*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        p->text->resize(static_cast<std::size_t>(data->BufTextLen));
        // Resizing may move the string's storage, so the toolkit is given the new address.
        data->Buf = p->text->data();
    } else if (!p->placed) {
        // Done once only: setting the cursor in every callback would pull it back after each typed
        // character.
        data->CursorPos = data->SelectionStart = data->SelectionEnd = p->at;
        p->placed = true;
    }
    return 0;
}

double measure_toolkit(const std::string& original, int typed) {
    std::string text = original;
    // Spare room, so that growing by the few typed characters does not reallocate inside a timed
    // frame.
    text.reserve(text.size() + 1024);
    PlaceCursor pc{&text, static_cast<int>(text.size() / 2)};
    bool focus = true;
    auto draw = [&] {
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        ImGui::InputTextMultiline("##toolkit", text.data(), text.capacity() + 1, ImVec2(-1, -1),
                                  ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways, place_cb, &pc);
    };
    // Untimed frames, in which the focus request takes effect and place_cb sets the cursor before
    // typing starts.
    frame(draw);
    frame(draw);
    frame(draw);
    double total = 0;
    for (int i = 0; i < typed; ++i) {
        ImGui::GetIO().AddInputCharacter('a' + static_cast<unsigned>(i % 26));
        total += frame(draw);
    }
    ImGui::GetIO().ClearInputCharacters();
    // A frame without the field, so that it does not stay active into the next measurement.
    frame([] {});
    return total / typed;
}

}  // namespace

int main() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    frame([] {});

    struct Case {
        const char* name;
        std::string text;
    };
    const std::size_t mib = 1u << 20;
    std::vector<Case> cases;
    // The 80-char cases must run from smallest to largest: the summary compares the first with the
    // last as 16 times the text.
    cases.push_back({"1 MiB, 80-char lines", lines_text(mib)});
    cases.push_back({"4 MiB, 80-char lines", lines_text(4 * mib)});
    cases.push_back({"16 MiB, 80-char lines", lines_text(16 * mib)});
    cases.push_back({"4 MiB, one line", one_line(4 * mib)});
    const int typed = 40;

    fmt::print("{:<24} {:>6} {:>10} {:>10} {:>10} {:>12} {:>8} {:>9}\n", "text", "wrap", "first ms", "idle ms",
               "typing ms", "toolkit ms", "ratio", "memory");
    std::vector<Figures> lines_wrapped;  // the 80-char cases with wrap on, by size
    for (const auto& c : cases) {
        // Ten characters instead of 40, and once per text, as wrapping is an option of the widget
        // only.
        const double toolkit = measure_toolkit(c.text, typed / 4);
        for (bool wrap : {true, false}) {
            const Figures f = measure_widget(c.text, wrap, typed);
            if (wrap && std::string_view(c.name).ends_with("80-char lines")) lines_wrapped.push_back(f);
            fmt::print("{:<24} {:>6} {:>10.2f} {:>10.3f} {:>10.3f} {:>12.2f} {:>7.1f}x {:>8.2f}x\n", c.name,
                       wrap ? "on" : "off", f.first, f.idle, f.typing, toolkit, toolkit / f.typing, f.memory_ratio);
        }
    }
    fmt::print("targets (16 MiB): typing >= 8x faster than the toolkit; first frame < 150 ms; memory < 3x the text\n");
    const Figures& small = lines_wrapped.front();
    const Figures& big = lines_wrapped.back();
    fmt::print("typing frame at 16 MiB {:.3f} ms (target <= 1 ms) {}; 16x the text: typing {:.2f}x, idle {:.2f}x "
               "(the visible rows stay the same)\n",
               big.typing, big.typing <= 1.0 ? "ok" : "SLOW", big.typing / small.typing, big.idle / small.idle);
    ImGui::DestroyContext();
    return 0;
}
