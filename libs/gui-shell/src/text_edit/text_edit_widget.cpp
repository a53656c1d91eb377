/*
 * Draws and edits a text field anew each frame, while its state lives in a registry of slots, one
 * registry per toolkit context and one slot per id. A text_edit call brings the slot's model in
 * line with the caller's string, applies stored requests, then the mouse and the input events in
 * order, and after that scrolls, draws and reports. At most one id in a registry holds the focus,
 * and the widgets hand it over through that shared field. The functions for use between frames
 * work on the slot without drawing; a cursor, selection or focus request waits there until the
 * next text_edit call that is not skipped. An insert at the cursor changes the caller's string at
 * once and leaves the new cursor as such a request.
 */
#define IMGUI_DEFINE_MATH_OPERATORS

#include "vantrel/text_edit.hpp"
#include "vantrel/utf8.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace vantrel::gui {
namespace {

struct Slot {
    text::EditModel model;
    std::optional<std::pair<std::size_t, std::size_t>> pending_selection;  // chars: anchor, cursor
    bool pending_focus = false;
    // Focus at the end of the last frame that was laid out; comparing it with the present focus
    // gives the gained and lost flags.
    bool had_focus = false;
    bool dragging = false;
    // Set when the press was a double click: later mouse movement then leaves the selected word as
    // it is.
    bool drag_word = false;
    // Starts at a value no frame count minus one can equal, so a new widget counts as not shown in
    // the frame before.
    int last_frame = -10;
    bool have_scroll = false;
    ImVec2 scroll{};        // of the window the widget was drawn in
    float inner_scroll_x = 0.0f;  // single-line widgets scroll themselves
    std::optional<std::size_t> cursor_char;  // as of the last frame, for requests between frames
    std::optional<std::size_t> cursor_offset;  // the same as a byte offset
    // Character indices of anchor and cursor in that order, so the first may be the larger.
    std::pair<std::size_t, std::size_t> selection{0, 0};
    double blink_start = 0.0;  // the caret shows for the first half of each blink period from here
    std::size_t blink_cursor = 0;
};

// All widget state of one toolkit context. A focused id of 0 means that none of these widgets has
// the focus.
struct Registry {
    std::unordered_map<ImGuiID, std::unique_ptr<Slot>> slots;
    ImGuiID focused = 0;
    Slot& slot(ImGuiID id) {
        auto& s = slots[id];
        if (!s) s = std::make_unique<Slot>();
        return *s;
    }
    // Unlike slot(), this creates nothing, so asking about an unknown id leaves no state behind.
    Slot* find(ImGuiID id) {
        auto it = slots.find(id);
        return it == slots.end() ? nullptr : it->second.get();
    }
};

// One registry per toolkit context, dropped when the context shuts down.
std::unordered_map<ImGuiContext*, std::unique_ptr<Registry>>& registries() {
    static std::unordered_map<ImGuiContext*, std::unique_ptr<Registry>> all;
    return all;
}

Registry& registry() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    IM_ASSERT(ctx != nullptr);
    auto& r = registries()[ctx];
    if (!r) {
        r = std::make_unique<Registry>();
        // The hook is added together with the registry it erases. A context created later at the
        // same address therefore gets a fresh registry and a hook of its own.
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { registries().erase(c); };
        ImGui::AddContextHook(ctx, &hook);
    }
    return *r;
}

// Line ends are dropped, not replaced by spaces: "ab\r\ncd" becomes "abcd".
std::string single_line_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != '\n' && c != '\r') out += c;
    }
    return out;
}

// Besides being the caret's thickness this is kept free at the right of the text, so that a caret
// behind the last character still has room.
constexpr float kCursorWidth = 1.0f;

}  // namespace

// The hash starts from a fixed seed, not from the window's id stack. The same name gives the same
// id in any window, and two widgets of one name share their state.
ImGuiID text_edit_id(std::string_view name) {
    return ImHashStr(name.data(), name.size(), 0x7E47u);
}

// The name's id is the seed for hashing the number, which tells apart the numbered widgets of one
// name.
ImGuiID text_edit_id(std::string_view name, std::uint64_t n) {
    return ImHashData(&n, sizeof n, text_edit_id(name));
}

TextEditResponse text_edit(Context& ctx, ImGuiID id, std::string& text, const TextEditOptions& options) {
    TextEditInput input;
    input.events = frame_input_events(ctx);
    input.clipboard_text = [&ctx] { return ctx.clipboard_text(); };
    input.set_clipboard_text = [&ctx](std::string_view s) { ctx.set_clipboard_text(s); };
    input.now = ctx.time_seconds();
    return text_edit(input, id, text, options);
}

// Must run inside a toolkit frame with a current window. The string is edited in place, and the
// order of the sections matters: each one uses offsets, focus or scroll values that the one before
// has settled.
TextEditResponse text_edit(const TextEditInput& in, ImGuiID id, std::string& text, const TextEditOptions& o) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Registry& reg = registry();
    Slot& slot = reg.slot(id);
    text::EditModel& m = slot.model;
    TextEditResponse res;

    // Returning here also leaves stored requests waiting. Since had_focus is not touched either, a
    // focus change made meanwhile is reported by the next frame that gets past this point.
    if (window->SkipItems) {  // a collapsed or hidden window: state stays as it is
        res.cursor = slot.cursor_char;
        // The offset stays valid for the caller's string even if it changed meanwhile.
        if (slot.cursor_offset) res.cursor_offset = utf8::floor_boundary(text, *slot.cursor_offset);
        res.selection = slot.selection;
        res.has_focus = reg.focused == id;
        return res;
    }

    ImGui::KeepAliveID(id);  // our ids do not come from the window's id stack

    ImFont* font = o.font ? o.font : ImGui::GetFont();
    // An explicit size wins, then the given font's own size, then the toolkit's current one.
    const float size = o.font_size > 0.0f ? o.font_size : (o.font ? o.font->FontSize : ImGui::GetFontSize());
    const ImGuiStyle& style = g.Style;
    const ImVec2 pad = o.frame ? style.FramePadding : ImVec2(0.0f, 0.0f);
    // Rows are exactly one font size high. Hit testing, scrolling, selection and drawing all
    // divide or multiply by this value, so a change must reach all of them alike.
    const float lh = size;
    // The room left in the window can be zero or negative, hence the lower bound of one row
    // height.
    const float width = o.width > 0.0f ? o.width : std::max(ImGui::GetContentRegionAvail().x, lh);
    const bool multi = !o.single_line;
    const bool wrap = o.word_wrap && multi;

    text::LayoutParams params;
    params.metrics.font = font;
    params.metrics.size = size;
    // An infinite width is how the layout is told not to wrap. The lower bound keeps a wrapped
    // row's width positive when padding eats up a narrow widget.
    params.wrap_width = wrap ? std::max(width - 2.0f * pad.x - kCursorWidth, lh)
                             : std::numeric_limits<float>::infinity();
    // Comes before the stored selection is applied, because that one counts characters of the
    // string as it is now, for instance after text_edit_insert_at_cursor has lengthened it.
    m.sync(text, params, o.text_version);

    bool reveal = false;  // scroll the cursor into view
    if (slot.pending_selection) {
        m.set_selection_chars(slot.pending_selection->first, slot.pending_selection->second);
        slot.pending_selection.reset();
        reveal = true;
    }
    if (slot.pending_focus) {
        slot.pending_focus = false;
        reg.focused = id;
        // The keyboard part takes the active id just when nobody holds it, so another holder has
        // to be cleared here for requested focus to take full effect.
        if (g.ActiveId != 0 && g.ActiveId != id) ImGui::ClearActiveID();
        reveal = true;
    }
    // A toolkit text field that took the keyboard takes it from us as well.
    if (reg.focused == id && g.ActiveId != 0 && g.ActiveId != id && g.InputTextState.ID == g.ActiveId) reg.focused = 0;

    // The layout cursor's place stays the item's place for the toolkit, while origin is where the
    // text gets drawn and follows scroll changes made during this call.
    const ImVec2 dc_pos = window->DC.CursorPos;
    ImVec2 origin = dc_pos;
    // Each widget keeps its own scroll position when the caller shows another in the same area;
    // one shown for the first time starts at the top.
    if (multi && o.own_scroll_area && slot.last_frame != g.FrameCount - 1) {
        const ImVec2 old = window->Scroll;
        const ImVec2 want = slot.have_scroll ? slot.scroll : ImVec2(0.0f, 0.0f);
        window->Scroll.x = std::max(want.x, 0.0f);
        window->Scroll.y = std::max(want.y, 0.0f);
        // The window's cursor was computed with the old scroll, so the difference is made up by
        // hand. With an old scroll of 40 and a stored one of 100, the text moves up by 60 in this
        // same frame.
        origin.x -= window->Scroll.x - old.x;
        origin.y -= window->Scroll.y - old.y;
    }
    // A single-line field has a fixed size. Wrapped text keeps the given width, unwrapped text
    // grows with its widest row, and min_rows sets the least height: one row of text with min_rows
    // 3 takes three row heights plus padding.
    auto widget_size = [&](const text::TextLayout& l) {
        if (!multi) return ImVec2(width, lh + 2.0f * pad.y);
        const float w = wrap ? width : std::max(width, l.max_width() + 2.0f * pad.x + kCursorWidth);
        const float rows = static_cast<float>(std::max<std::size_t>(l.row_count(), static_cast<std::size_t>(std::max(o.min_rows, 1))));
        return ImVec2(w, rows * lh + 2.0f * pad.y);
    };
    // Computed on each call, since origin and the inner scroll can still change further down; a
    // value kept from before the reveal step would be out of date.
    auto text_origin = [&] { return ImVec2(origin.x + pad.x - (multi ? 0.0f : slot.inner_scroll_x), origin.y + pad.y); };
    // Points above the text count as its first row and points below as its last. The test for y <=
    // 0 comes before the cast because a negative float has no defined unsigned value. With 16
    // pixel rows, 40 pixels below the origin is 2.5, thus row 2.
    auto offset_at = [&](ImVec2 mp) {
        const ImVec2 to = text_origin();
        const auto& l = m.layout();
        const float y = (mp.y - to.y) / lh;
        const std::size_t r = y <= 0.0f ? 0 : std::min(static_cast<std::size_t>(y), l.row_count() - 1);
        return l.offset_at_x(m.text(), r, mp.x - to.x);
    };

    // ---- mouse ----
    const ImRect bb_before(origin, origin + widget_size(m.layout()));
    // Tested against the layout from before this frame's keys, which is also the layout that
    // offset_at reads for the click.
    const bool hovered = ImGui::ItemHoverable(bb_before, id);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    if (g.IO.MouseClicked[0]) {
        if (hovered) {
            reg.focused = id;
            ImGui::FocusWindow(window);
            const std::size_t p = offset_at(g.IO.MousePos);
            slot.dragging = true;
            slot.drag_word = g.IO.MouseDoubleClicked[0];
            // A plain click sets the cursor and one with Shift extends the selection.
            if (slot.drag_word) m.select_word_at(p); else m.set_cursor_offset(p, g.IO.KeyShift);
        } else if (reg.focused == id) {
            // Asks for its own id first, so a widget that was clicked and drawn earlier in this
            // frame keeps the focus it has just taken.
            reg.focused = 0;
        }
    } else if (slot.dragging) {
        if (!g.IO.MouseDown[0]) {
            slot.dragging = false;
        } else if (!slot.drag_word && (g.IO.MouseDelta.x != 0.0f || g.IO.MouseDelta.y != 0.0f)) {
            // Hovering is not required here, so a drag goes on outside the widget. While the
            // pointer rests nothing is done, and keys can move the cursor without being overruled
            // by a held button.
            m.set_cursor_offset(offset_at(g.IO.MousePos), true);
            reveal = true;
        }
    }

    // ---- keyboard ----
    bool focused = reg.focused == id;
    // The focus is read after the mouse section, so the click that gives focus also lets this
    // frame's events in.
    if (focused) {
        std::string& t = text;
        const float view_h = window->InnerClipRect.GetHeight();
        // A page is one row less than fits, which keeps a row of the old view visible: a view 170
        // high with rows of 16 holds ten full rows and moves by nine. The minimum of one makes the
        // keys work in a tiny view.
        const std::size_t page = multi ? static_cast<std::size_t>(std::max(1.0f, std::floor(view_h / lh) - 1.0f)) : 1;
        // An empty clipboard (or one holding no text) pastes nothing and leaves a selection alone.
        auto paste = [&] {
            if (o.read_only || !in.clipboard_text) return;
            const std::string s = multi ? in.clipboard_text() : single_line_text(in.clipboard_text());
            if (!s.empty()) res.changed |= m.insert_text(t, s, in.now, false);
        };
        for (const InputEvent& ev : in.events) {
            // Enter in a single-line field and Escape end the focus in mid-list; events behind
            // them in the same frame are not applied to this text.
            if (!focused) break;
            if (ev.kind == InputEvent::Kind::Char) {
                const char32_t c = ev.ch;
                // Ctrl alone marks a shortcut, but Ctrl with Alt passes, as AltGr is reported that
                // way on some keyboards. Control codes are dropped because Enter, Tab and
                // Backspace are handled as keys below and would otherwise act twice.
                if (o.read_only || (ev.ctrl && !ev.alt) || ev.super || c < 0x20 || c == 0x7F) continue;
                res.changed |= m.insert_text(t, utf8::encode(c), in.now, true);
                reveal = true;
                continue;
            }
            if (!ev.down) continue;
            const bool ctrl = ev.ctrl, shift = ev.shift;
            // Tells whether the view should follow the cursor after this key. It starts out true,
            // and keys that leave the cursor alone, such as copy or Escape, clear it.
            bool nav = true;
            using text::Move;
            switch (ev.key) {
            case Key::Left: m.move(ctrl ? Move::WordLeft : Move::Left, shift); break;
            case Key::Right: m.move(ctrl ? Move::WordRight : Move::Right, shift); break;
            // With a single row there is nothing above or below, so the vertical keys go to the
            // row's start or end.
            case Key::Up: m.move(multi ? Move::Up : Move::RowHome, shift); break;
            case Key::Down: m.move(multi ? Move::Down : Move::RowEnd, shift); break;
            case Key::PageUp: m.move(multi ? Move::PageUp : Move::RowHome, shift, page); break;
            case Key::PageDown: m.move(multi ? Move::PageDown : Move::RowEnd, shift, page); break;
            case Key::Home: m.move(ctrl ? Move::TextHome : Move::RowHome, shift); break;
            case Key::End: m.move(ctrl ? Move::TextEnd : Move::RowEnd, shift); break;
            case Key::Backspace:
                if (!o.read_only) res.changed |= m.backspace(t, ctrl, in.now);
                break;
            case Key::Delete:
                if (!o.read_only) res.changed |= m.delete_forward(t, ctrl, in.now);
                break;
            case Key::Enter:
            case Key::KpEnter:
                if (!multi) {
                    // Submitting also works in a read-only field and gives up the focus; the text
                    // stays as typed.
                    res.submitted = true;
                    focused = false;
                } else if (!o.read_only) {
                    // Right after a carriage return that ends a row a line feed would join it into
                    // one CR LF line end and add no row: such text gets another carriage return.
                    const std::size_t at = m.selection().first;
                    const bool after_cr = at > 0 && t[at - 1] == '\r';
                    res.changed |= m.insert_text(t, after_cr ? "\r" : "\n", in.now, false);
                }
                break;
            case Key::Tab:
                if (multi && !o.read_only && !ctrl) res.changed |= m.insert_text(t, "\t", in.now, true);
                else nav = false;
                break;
            case Key::Escape:
                // Escape just leaves the field: edits made so far are not taken back.
                focused = false;
                nav = false;
                break;
            case Key::A:
                if (ctrl) m.select_all(); else nav = false;
                break;
            case Key::C:
            case Key::Insert:
                if (ctrl && m.has_selection() && in.set_clipboard_text) in.set_clipboard_text(m.selected_text());
                else if (ev.key == Key::Insert && shift) paste();
                nav = false;
                break;
            case Key::X:
                if (ctrl && m.has_selection()) {
                    if (in.set_clipboard_text) in.set_clipboard_text(m.selected_text());
                    // In a read-only field, cutting is thus the same as copying.
                    if (!o.read_only) res.changed |= m.delete_selection(t);
                }
                break;
            case Key::V:
                if (ctrl) paste();
                break;
            case Key::Z:
                if (ctrl && !o.read_only) res.changed |= shift ? m.redo(t) : m.undo(t);
                break;
            case Key::Y:
                if (ctrl && !o.read_only) res.changed |= m.redo(t);
                break;
            default: nav = false; break;
            }
            reveal |= nav;
        }
        if (!focused) reg.focused = 0;
    }
    // While focused the widget is the toolkit's active item, so that Tab and the other editing keys
    // do not move the toolkit's focus; other items stay clickable.
    if (focused) {
        // If some other item is active, say a button being pressed, this widget keeps its focus
        // and takes the active id in a later frame, once it is free.
        if (g.ActiveId == 0) ImGui::SetActiveID(id, window);
        if (g.ActiveId == id) {
            g.ActiveIdAllowOverlap = true;
            g.ActiveIdUsingNavDirMask = ~0u;
            for (ImGuiKey k : {ImGuiKey_Tab, ImGuiKey_Home, ImGuiKey_End, ImGuiKey_PageUp, ImGuiKey_PageDown}) {
                g.ActiveIdUsingKeyInputMask |= ImU64(1) << k;
            }
        }
        // The request holds for the next frame alone and so has to be repeated for as long as the
        // focus lasts.
        g.WantTextInputNextFrame = 1;
    } else {
        slot.dragging = slot.dragging && g.IO.MouseDown[0];
        // The id is kept alive on each call above, so it would stay active and hold back other
        // items unless it is given up here.
        if (g.ActiveId == id) ImGui::ClearActiveID();
    }

    // ---- size, scroll, item ----
    const text::TextLayout& layout = m.layout();
    // The string is not changed from here on, so this view and the offsets taken with it stay
    // valid to the end of the call.
    const std::string_view shown = text;
    const ImVec2 sz = widget_size(layout);
    ImGui::ItemSize(sz);
    const bool visible = ImGui::ItemAdd(ImRect(dc_pos, dc_pos + sz), id);
    IMGUI_TEST_ENGINE_ITEM_INFO(id, o.label, 0);

    const std::size_t cursor_row = layout.row_of(m.cursor());
    const float cursor_x = layout.x_of(shown, m.cursor());
    if (reveal && m.cursor_placed()) {
        if (multi) {
            const ImRect view = window->InnerClipRect;
            const ImVec2 to = text_origin();
            const float cy = to.y + static_cast<float>(cursor_row) * lh, cx = to.x + cursor_x;
            // The shortest move that shows the whole row. With a view from 0 to 160 and a row of
            // 16 starting at 168, the scroll grows by 24.
            ImVec2 d(0.0f, 0.0f);
            if (cy < view.Min.y) d.y = cy - view.Min.y;
            else if (cy + lh > view.Max.y) d.y = cy + lh - view.Max.y;
            if (!wrap) {
                // The padding is included so that going back to column 0 brings the left margin
                // into view too.
                if (cx < view.Min.x) d.x = cx - view.Min.x - pad.x;
                else if (cx + kCursorWidth > view.Max.x) d.x = cx + kCursorWidth - view.Max.x + pad.x;
            }
            const ImVec2 old = window->Scroll;
            window->Scroll.x = std::max(0.0f, window->Scroll.x + d.x);
            window->Scroll.y = std::max(0.0f, window->Scroll.y + d.y);
            // Follows what the scroll really changed by, not d: from a scroll of 10 a move of -30
            // stops at 0, and the text shifts by 10.
            origin.x -= window->Scroll.x - old.x;
            origin.y -= window->Scroll.y - old.y;
        } else {
            const float inner = std::max(width - 2.0f * pad.x - kCursorWidth, 1.0f);
            // With 100 pixels of inner width and no scroll, a cursor at 130 gives a scroll of 30,
            // which puts it at the right edge.
            if (cursor_x < slot.inner_scroll_x) slot.inner_scroll_x = cursor_x;
            else if (cursor_x > slot.inner_scroll_x + inner) slot.inner_scroll_x = cursor_x - inner;
        }
    }
    // Deleting text can leave the scroll beyond what remains; the limit keeps the last pixel of
    // the text in reach.
    if (!multi) slot.inner_scroll_x = std::clamp(slot.inner_scroll_x, 0.0f, std::max(0.0f, layout.max_width() - 1.0f));
    slot.scroll = window->Scroll;
    slot.have_scroll = true;
    slot.last_frame = g.FrameCount;

    // ---- drawing: only the rows inside the clip rectangle ----
    const ImRect bb(origin, origin + sz);
    if (visible) {
        ImDrawList* dl = window->DrawList;
        if (o.frame) ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
        ImRect clip = bb;
        // Text scrolled sideways in a single-line field would otherwise run over the frame's
        // padding.
        if (!multi) clip.Expand(ImVec2(-pad.x, 0.0f));
        clip.ClipWith(window->ClipRect);
        dl->PushClipRect(clip.Min, clip.Max, false);
        // RenderChar adds glyph quads without choosing a texture, so the font's atlas has to be
        // bound around the loop.
        dl->PushTextureID(font->ContainerAtlas->TexID);
        const ImVec2 to = text_origin();
        const ImU32 col = o.text_color ? *o.text_color : ImGui::GetColorU32(ImGuiCol_Text);
        if (text.empty() && !o.hint.empty()) {
            const ImU32 hint_col = o.hint_color ? *o.hint_color : ImGui::GetColorU32(ImGuiCol_TextDisabled);
            dl->AddText(font, size, to, hint_col, o.hint.data(), o.hint.data() + o.hint.size());
        }
        const float top = (clip.Min.y - to.y) / lh, bottom = (clip.Max.y - to.y) / lh;
        // A negative bottom means that the text starts below the clip rectangle; the test also
        // keeps negative values out of the cast. With rows of 16 and a clip from 40 to 200 below
        // the origin, rows 2 to 12 are drawn.
        if (bottom >= 0.0f && layout.row_count() > 0) {
            const std::size_t first = top <= 0.0f ? 0 : static_cast<std::size_t>(top);
            const std::size_t last = std::min(layout.row_count() - 1, static_cast<std::size_t>(bottom));
            const auto [sa, sb] = m.selection();
            const ImU32 sel_col = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
            const float nl_w = params.metrics.advance(' ') * 0.5f;
            const text::Metrics& mt = params.metrics;
            for (std::size_t r = first; r <= last; ++r) {
                const text::Row rw = layout.row(r);
                const float y = to.y + static_cast<float>(r) * lh;
                const std::size_t row_limit = rw.end + (rw.last_of_paragraph ? 1 : 0);  // with its line feed
                if (sa != sb && sa < row_limit && sb > rw.begin) {
                    const float x0 = sa > rw.begin ? layout.x_of(shown, sa) : 0.0f;
                    float x1 = sb < rw.end ? layout.x_of(shown, sb) : layout.x_of(shown, rw.end);
                    // The added strip stands for the selected line break. On an empty row within
                    // the selection it is all there is to see.
                    if (sb > rw.end && rw.last_of_paragraph) x1 += nl_w;
                    if (x1 > x0) dl->AddRectFilled(ImVec2(to.x + x0, y), ImVec2(to.x + x1, y + lh), sel_col);
                }
                // Starts at a stored mark left of the visible part, so a very long row is not
                // walked from its beginning.
                auto [q, x] = layout.draw_start(shown, r, clip.Min.x - to.x);
                while (q < rw.end) {
                    if (to.x + x > clip.Max.x) break;
                    const auto b = static_cast<unsigned char>(shown[q]);
                    const std::size_t n = b < 0x80 ? 1 : utf8::length_at(shown, q);
                    const char32_t c = b < 0x80 ? b : utf8::code_point_at(shown, q);
                    const float adv = mt.advance(c);
                    // Blanks, control characters and glyphs wholly left of the clip add no quads,
                    // yet their advance still counts for what follows.
                    if (c > ' ' && c != 0x7F && to.x + x + adv >= clip.Min.x) {
                        font->RenderChar(dl, size, ImVec2(to.x + x, y), col, static_cast<ImWchar>(c));
                    }
                    x += adv;
                    q += n;
                }
            }
        }
        // The caret blinks (the shell repaints while a text field wants input) and shows at once
        // after every move or edit.
        if (m.cursor() != slot.blink_cursor || res.changed || !slot.had_focus || in.now < slot.blink_start) {
            // had_focus still holds the last frame's value at this point, which is why it is
            // updated after the drawing. The clock test covers a time source that has gone back.
            slot.blink_start = in.now;
            slot.blink_cursor = m.cursor();
        }
        // Shown 0.1 seconds after a move, hidden at 0.6 and shown again at 1.2, where the
        // remainder is 0.14.
        const bool caret_on = std::fmod(in.now - slot.blink_start, 1.06) < 0.53;
        if (focused && caret_on) {
            const float cx = std::floor(to.x + cursor_x) + 0.5f, cy = to.y + static_cast<float>(cursor_row) * lh;
            dl->AddLine(ImVec2(cx, cy), ImVec2(cx, cy + lh - 1.0f), col, kCursorWidth);
        }
        dl->PopTextureID();
        dl->PopClipRect();
    }

    res.has_focus = focused;
    res.gained_focus = focused && !slot.had_focus;
    res.lost_focus = !focused && slot.had_focus;
    slot.had_focus = focused;
    // Without a placed cursor the response carries none, and the slot keeps what it had.
    if (m.cursor_placed()) {
        res.cursor = slot.cursor_char = m.cursor_char();
        res.cursor_offset = slot.cursor_offset = m.cursor();
        res.selection = slot.selection = {layout.char_index_of(shown, m.anchor()), *res.cursor};
    }
    res.min = bb.Min;
    res.max = bb.Max;
    return res;
}

// Creates the slot if needed, so it can be called before the widget is first shown. A later
// request replaces one still waiting.
void text_edit_set_cursor(ImGuiID id, std::size_t char_index) {
    registry().slot(id).pending_selection = std::pair{char_index, char_index};
}

// The start becomes the anchor and the end becomes the cursor, which is the end scrolled into
// view.
void text_edit_set_selection(ImGuiID id, std::size_t start_char, std::size_t end_char) {
    registry().slot(id).pending_selection = std::pair{start_char, end_char};
}

void text_edit_focus(ImGuiID id) { registry().slot(id).pending_focus = true; }

std::optional<std::size_t> text_edit_cursor(ImGuiID id) {
    Slot* s = registry().find(id);
    if (!s) return std::nullopt;
    // A waiting request counts as the cursor already, so several calls between two frames build on
    // each other.
    if (s->pending_selection) return s->pending_selection->second;
    return s->cursor_char;
}

// Inserts without needing a frame and returns the character index behind the new text. In "héllo"
// with the cursor at 2, "ab" goes in at byte 3 and the result is 4. Without a known cursor the
// text is appended. The model is not told; the next text_edit call syncs it.
std::size_t text_edit_insert_at_cursor(ImGuiID id, std::string& text, std::string_view s) {
    Slot& slot = registry().slot(id);
    const std::optional<std::size_t> cursor = text_edit_cursor(id);
    std::size_t at = text.size(), index = 0;
    if (cursor) {
        index = *cursor;
        // The layout maps the index at once while the text is the one it was made for.
        const bool current = slot.model.unchanged(text);
        at = current ? slot.model.layout().offset_of_char(text, index) : utf8::char_to_byte(text, index);
        // An index beyond the text is replaced by the real character count, so the returned index
        // matches where the text went: 10 in a text of five characters counts as 5.
        if (at == text.size()) index = current ? slot.model.layout().char_count() : utf8::count_chars(text);
    } else {
        index = utf8::count_chars(text);
    }
    text.insert(at, s);
    const std::size_t after = index + utf8::count_chars(s);
    slot.pending_selection = std::pair{after, after};
    slot.pending_focus = true;
    return after;
}

bool text_edit_has_state(ImGuiID id) { return registry().find(id) != nullptr; }

// This can be the id of a widget that is no longer drawn, since focus stays until something clears
// it.
ImGuiID text_edit_focused() { return registry().focused; }

// The next use of the id starts afresh, without cursor, undo steps or scroll position. The focus
// goes too, or text_edit_focused would go on naming an id that has no state.
void text_edit_forget(ImGuiID id) {
    Registry& reg = registry();
    reg.slots.erase(id);
    if (reg.focused == id) reg.focused = 0;
}

std::size_t text_edit_memory(ImGuiID id) {
    Slot* s = registry().find(id);
    return s ? sizeof(Slot) + s->model.memory_bytes() : 0;
}

}  // namespace vantrel::gui
