// The central area: the shown message with its action bar and attachment chips, the message-file
// viewer, or the empty placeholder. Drawing only records what was clicked; the requests run once
// the area is drawn, since most of them replace what it shows.
#include "app/action_bar.hpp"
#include "app/attachment_files.hpp"
#include "app/form_widgets.hpp"
#include "app/mail_panels.hpp"
#include "app/mail_texts.hpp"
#include "app/panel_parts.hpp"

#include "vantrel/theme.hpp"
#include "vantrel/ui_kit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::mail {

namespace {

// One frame's clicks, filled in by the drawing functions and carried out by apply. Link and HTML
// are copies, so they stay valid when a request replaces the message they came from.
struct PaneRequest {
    ActionRequest bar;
    std::optional<std::string> link;
    std::optional<std::string> html; // open this HTML in the browser
    std::optional<std::pair<std::uint64_t, bool>> attachment; // index, open (else save)
    std::optional<std::uint64_t> eml_attachment;
    bool close_eml = false;
};

// One word of the body where the layout put it: a link, grey in a quote, or plain. A word wider
// than the pane breaks inside itself.
void body_word(std::string_view word, bool quote, bool wide, PaneRequest& request) {
    // Wrapping is switched on for wide words only; the others already have their place from the
    // layout and must stay on one line.
    if (wide) ImGui::PushTextWrapPos(0.0f);
    if (auto target = link_target(word)) {
        ui::text_colored(light_theme_values(ui::accent()).hyperlink, word);
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The whole word is drawn as the link, but only the target without its trailing marks is
        // opened.
        if (ImGui::IsItemClicked()) request.link = std::string(*target);
    } else if (quote) {
        ui::text_colored(ui::colors::muted, word);
    } else {
        ui::text(word);
    }
    if (wide) ImGui::PopTextWrapPos();
}

// The body's lines as rows of words 4 apart, a blank line as a gap of 6. The layout is kept
// between frames and only the rows in view are drawn: a long message costs what its visible part
// costs.
void message_body(std::string_view body, BodyLayoutCache& cache, PaneRequest& request) {
    const BodySpacing spacing{.width = ImGui::GetContentRegionAvail().x,
                              .word_gap = 4,
                              .row_gap = ImGui::GetStyle().ItemSpacing.y,
                              .line_height = ImGui::GetFontSize(),
                              .blank_height = 6};
    // Both measuring functions use the font that is current here, the same one handed to the
    // cache, so widths match what is drawn below.
    auto width_of = [](std::string_view w) { return ImGui::CalcTextSize(w.data(), w.data() + w.size()).x; };
    auto wrapped_height = [&](std::string_view w) {
        return ImGui::CalcTextSize(w.data(), w.data() + w.size(), false, spacing.width).y;
    };
    const BodyLayout& layout = cache.get(body, ImGui::GetFont(), ImGui::GetFontSize(), spacing, width_of, wrapped_height);
    if (layout.rows.empty()) return;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    // The clip rectangle is in screen coordinates and rows count from the body's top. Scrolled 500
    // past that top, origin.y lies 500 above clip.Min.y, so the visible range starts at 500.
    // `last` itself is not drawn.
    const auto [first, last] = rows_in_view(layout, clip.Min.y - origin.y, clip.Max.y - origin.y);
    // Row offsets index the text held by the cache, so words are cut from that text and not from
    // `body`.
    const std::string_view text = cache.text;
    for (std::size_t i = first; i < last; ++i) {
        const BodyRow& row = layout.rows[i];
        if (row.blank) continue;
        float x = 0;
        // Widths are stored per word over the whole body. Starting at the row's first word and
        // stepping once per piece keeps each width with its word, which holds only while the
        // layout splits words as for_each_word does.
        std::size_t word = row.first_word;
        for_each_word(text.substr(row.begin, row.end - row.begin), [&](std::string_view piece) {
            const float w = cache.widths[word++];
            // Each word is placed absolutely, so skipped rows and ImGui's own line advance have no
            // effect on where it lands.
            ImGui::SetCursorScreenPos(ImVec2(origin.x + x, origin.y + row.top));
            body_word(piece, row.quote, w > spacing.width, request);
            x += w + spacing.word_gap;
        });
    }
    // The whole body's height, so the scroll area scrolls over all of it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(0, layout.height));
}

void muted_wrapped(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_u32(ui::colors::muted));
    ui::text_wrapped(text);
    ImGui::PopStyleColor();
}

void html_notice(const std::string& html, PaneRequest& request) {
    constexpr std::string_view notice = "This message has formatting.";
    constexpr const char* button = "Open in browser";
    // In a narrow pane the button goes under the notice instead of past the pane's edge.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The width of both on one line: the notice, the gap SameLine leaves, the button's label and
    // the frame padding on its two sides.
    const float row = ImGui::CalcTextSize(notice.data(), notice.data() + notice.size()).x + style.ItemSpacing.x +
                      ImGui::CalcTextSize(button).x + style.FramePadding.x * 2;
    if (row <= ImGui::GetContentRegionAvail().x) {
        ui::text_colored(ui::colors::muted, notice);
        ImGui::SameLine();
    } else {
        muted_wrapped(notice);
    }
    if (ImGui::SmallButton(button)) request.html = html;
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Shows the original layout and pictures (pictures load from the sender's server)");
    }
}

void message_header(std::string_view name, std::string_view address, std::string_view recipients,
                    std::int64_t date, gui::Context& ctx) {
    // Reserves the avatar's square in the layout; the circle and the initial are painted over it
    // through the draw list, which takes up no space itself.
    ImGui::Dummy(ImVec2(36, 36));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 c(min.x + 18, min.y + 18);
    auto* draw = ImGui::GetWindowDrawList();
    draw->AddCircleFilled(c, 18, ui::to_u32(fade(ui::accent(), 0.85f)));
    ImFont* f16 = ctx.font(gui::FontFamily::Proportional, 16);
    const auto initial = avatar_initial(name, address);
    const auto size = f16->CalcTextSizeA(f16->FontSize, FLT_MAX, 0, initial.c_str());
    draw->AddText(f16, f16->FontSize, ImVec2(c.x - size.x / 2, c.y - size.y / 2), ui::to_u32(ui::colors::white),
                  initial.c_str());
    ImGui::SameLine();
    // The group makes all three lines start to the right of the avatar; without it the second
    // would return to the left edge.
    ImGui::BeginGroup();
    // Long lines wrap at the pane's edge instead of running under it.
    ui::strong_text_wrapped(sender_line(name, address));
    muted_wrapped(fmt::format("To: {}", recipients));
    muted_wrapped(long_date(date));
    ImGui::EndGroup();
}

// What stored messages and message files have in common, so that message_view can draw both. Apart
// from the recipients and the date it only refers to its source, which must outlive the call.
struct ShownMessage {
    std::string_view subject, from_name, from_addr;
    std::string recipients;
    std::int64_t date = 0;
    const std::string* body; // none while only the header is stored
    const std::optional<std::string>& html;
};

void message_view(const ShownMessage& m, BodyLayoutCache& body, gui::Context& ctx, PaneRequest& request) {
    space(4);
    ui::strong_text_wrapped(m.subject.empty() ? std::string_view("(no subject)") : m.subject, 20);
    space(6);
    message_header(m.from_name, m.from_addr, m.recipients, m.date, ctx);
    space(10);
    // Without a body the view ends at the header, so the formatting notice is not offered yet
    // either.
    if (!m.body) {
        ui::text_colored(ui::colors::muted, "Downloading the message…");
        return;
    }
    if (m.html) {
        html_notice(*m.html, request);
        space(4);
    }
    message_body(*m.body, body, request);
}

// One framed chip: the name, its size, and the Open and Save… buttons.
void attachment_chip(const AttachmentInfo& attachment, bool first, PaneRequest& request) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float pad = 8;
    // The room for the name once the padding on both sides is taken off; never negative, even in a
    // very narrow pane.
    const float full = std::max(0.0f, ImGui::GetContentRegionAvail().x - 2 * pad);
    const auto name = elide_text(fmt::format("📎 {}", attachment.name), full, ImGui::GetFont());
    const auto size = attachment_size_text(attachment.size);
    // Two labels, four frame paddings (two for each button) and the gap between the buttons.
    const float buttons = ImGui::CalcTextSize("Open").x + ImGui::CalcTextSize("Save…").x + 4 * style.FramePadding.x +
                          style.ItemSpacing.x;
    // The widest of name, size and button row sets the chip's width: 90, 40 and 120 give 120, and
    // 136 with the padding.
    const float inner = std::max({ImGui::CalcTextSize(name.c_str()).x, ImGui::CalcTextSize(size.c_str()).x, buttons});
    const float width = inner + 2 * pad;
    // The first chip must not flow, or it could land beside the heading, which is the last item at
    // that point.
    if (!first) flow_next(width);
    // The buttons carry the same labels in each chip; the attachment's index keeps their ids
    // apart.
    ImGui::PushID(static_cast<int>(attachment.index));
    ImGui::BeginGroup();
    // ImGui adds its item spacing after this strip, so the strip is that much shorter: with a
    // spacing of 3 it is 5 high and the name starts 8 below the top. It also holds the group at
    // the full width.
    ImGui::Dummy(ImVec2(width, pad - style.ItemSpacing.y));
    auto indented = [&] { ImGui::SetCursorPosX(ImGui::GetCursorPosX() + pad); };
    indented();
    ui::text(name);
    // A difference from the full label means the name was cut, and only then does the tooltip show
    // it whole.
    if (name != fmt::format("📎 {}", attachment.name) && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", attachment.name.c_str());
    indented();
    ui::text_colored(ui::colors::muted, size);
    indented();
    if (ImGui::SmallButton("Open")) request.attachment = {attachment.index, true};
    ImGui::SameLine();
    if (ImGui::SmallButton("Save…")) request.attachment = {attachment.index, false};
    ImGui::Dummy(ImVec2(width, pad - style.ItemSpacing.y));
    ImGui::EndGroup();
    // EndGroup makes the whole chip the last item, so its rectangle is the frame to draw.
    // flow_next measures from the same rectangle when it places the next chip.
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                        ui::to_u32(ui::colors::border), 8, 0, 1.0f);
    ImGui::PopID();
}

void reading_pane(const MailApp& app, const ReadingPane& pane, BodyLayoutCache& body, gui::Context& ctx,
                  PaneRequest& request) {
    const MessageSummary& summary = pane.summary;
    if (const Account* account = app.account_by_id(summary.account)) {
        colour_dot(account_u32(account->color));
        ImGui::SameLine();
        ui::text_colored(ui::colors::muted, account->email);
    }
    // A missing body is passed as null, which the view shows as a download in progress. The
    // pointer and the views refer to `pane` and serve for this call only.
    message_view({summary.subject, summary.from_name, summary.from_addr, recipients_text(summary), summary.date,
                  pane.body ? &*pane.body : nullptr, pane.html},
                 body, ctx, request);
    if (pane.attachments.empty()) return;
    space(10);
    ui::strong_text(attachments_heading(pane.attachments.size()));
    bool first = true;
    for (const auto& attachment : pane.attachments) {
        attachment_chip(attachment, first, request);
        first = false;
    }
}

void eml_viewer(const EmlViewer& viewer, BodyLayoutCache& body, gui::Context& ctx, PaneRequest& request) {
    ImGui::AlignTextToFramePadding();
    // A long path is cut so that Close stays on screen: without it the viewer could not be left.
    const float close_width = ImGui::CalcTextSize("Close").x + ImGui::GetStyle().FramePadding.x * 2 +
                              ImGui::GetStyle().ItemSpacing.x;
    // The button's width and the gap before it are kept free: a label of 40, paddings of 8 and a
    // gap of 8 leave the path the line less 64.
    elided_text(fmt::format("Opened from {}", viewer.path.string()), ui::colors::muted, ImGui::GetFont(), close_width);
    ImGui::SameLine();
    if (ImGui::Button("Close")) request.close_eml = true;
    ImGui::Separator();
    // The message scrolls in its own child window, so the path and the Close button above it stay
    // in place.
    ImGui::BeginChild("##eml");
    const ParsedMessage& m = viewer.message;
    std::string recipients;
    for (const auto& [name, address] : m.to) {
        if (!recipients.empty()) recipients += ", ";
        recipients += fmt::format("{} <{}>", name, address);
    }
    // The text of a message file is at hand from the start, so the body pointer is never null
    // here.
    message_view({m.subject, m.from_name, m.from_addr, recipients, m.date, &m.text, m.html}, body, ctx, request);
    if (!m.attachments.empty()) space(10);
    for (const auto& attachment : m.attachments) {
        // All attachment buttons share the id "##attachment"; the pushed index tells them apart.
        ImGui::PushID(static_cast<int>(attachment.index));
        // The attachment's name is shown exactly, "##" and all.
        const auto label = fmt::format("📎 {} ({})", attachment.name, attachment_size_text(attachment.size));
        if (text_button(label, "##attachment")) request.eml_attachment = attachment.index;
        ImGui::PopID();
    }
    // Needed whatever BeginChild returned, since ImGui requires the two calls to be paired.
    ImGui::EndChild();
}

void placeholder(gui::Context& ctx) {
    space(80);
    ImFont* big = ctx.font(gui::FontFamily::Proportional, 42);
    ImGui::PushFont(big);
    const float w = ImGui::CalcTextSize("✉").x;
    // Centres the symbol: a window 600 wide and a symbol 40 wide give 280. In a window narrower
    // than the symbol the result would be negative, so the cursor's own position is the lower
    // limit.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - w) / 2));
    ui::text_colored(ui::colors::border, "✉");
    ImGui::PopFont();
    const char* hint = "Select a message to read it.";
    const float hw = ImGui::CalcTextSize(hint).x;
    ImGui::SetCursorPosX(std::max(ImGui::GetStyle().WindowPadding.x, (ImGui::GetWindowWidth() - hw) / 2));
    ui::text_colored(ui::colors::muted, hint);
}

// Runs after all drawing of the area, because these calls may replace the message that was being
// drawn. The request is taken by value so that the bar's part can be moved on.
void apply(MailApp& app, PanelLayout& layout, PaneRequest request) {
    // Closing comes first and ends the work: anything else recorded in the same frame is dropped,
    // along with the viewer it belonged to.
    if (request.close_eml) {
        app.eml.reset();
        layout.viewer_closed_at = ImGui::GetTime();
        return;
    }
    if (request.link) app.open_with_desktop(*request.link, *request.link);
    if (request.html) app.open_html(*request.html);
    if (request.eml_attachment) app.save_eml_attachment(*request.eml_attachment);
    if (request.attachment) app.open_attachment(request.attachment->first, request.attachment->second);
    // Bar actions need a shown message, so `reading` is looked at again here, after the calls
    // above have run.
    if (app.reading && (request.bar.action || request.bar.move_to)) {
        apply_action(app, app.reading->summary, std::move(request.bar));
    }
}

} // namespace

void central_panel(MailApp& app, PanelLayout& layout, gui::Context& ctx) {
    // Made anew each frame, so a click is carried out once and doesn't linger into the next frame.
    PaneRequest request;
    // An opened message file takes precedence over the shown message. Closing it resets only
    // `eml`, so a message still held in `reading` appears again in the next frame.
    if (app.eml) {
        eml_viewer(*app.eml, layout.body, ctx, request);
    } else if (app.reading) {
        const ReadingPane& pane = *app.reading;
        // The bar stays put while the message scrolls.
        request.bar = action_bar(app, pane.summary);
        ImGui::Separator();
        ImGui::BeginChild("##reading");
        // The viewer and the reading pane share one body cache, as only one of them is drawn in a
        // frame.
        reading_pane(app, pane, layout.body, ctx, request);
        ImGui::EndChild();
    } else {
        placeholder(ctx);
    }
    // By now each child window is closed and the references into `eml` and `reading` are out of
    // use, so both may be reset or replaced.
    apply(app, layout, std::move(request));
}

} // namespace vantrel::mail
