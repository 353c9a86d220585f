/*
 * Draws the command palette as a modal for one frame and reports which command was chosen. The
 * size functions are pure arithmetic on toolkit points; the modal calls them with the current
 * window and style, then feeds the results to the toolkit. Within a frame the order matters: the
 * search field edits the query, the cache is refreshed from it, the arrow keys move the selection
 * within the new results, and the list is then sized, scrolled and drawn. Query, selection and
 * cache live in the palette held by the dialogs, so they last between frames.
 */
#include "shell/command_palette_view.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

// Keeps 64 points of the window free: 500 gives 436, 1000 is held at 600, and a tiny window still
// gets a positive width.
float palette_width(float content_width) { return std::clamp(content_width - 64.0f, 1.0f, 600.0f); }

// From 460 points up, title and detail share one line in a row of 34; below that they are stacked
// in a row of 48.
float palette_row_height(float list_width) { return list_width >= 460.0f ? 34.0f : 48.0f; }

// The list is as high as its rows, up to the room the window leaves. In a window 800 high the room
// is 360, so with a pitch of 38 three results take 114 and ten are cut from 380 to 360. No results
// count as one row, at least 48 high, which leaves space for the message.
float palette_list_height(float content_height, float row_pitch, std::size_t results) {
    const float room = std::clamp(content_height - 210.0f, 48.0f, 360.0f);
    const float rows = std::max(48.0f, row_pitch * static_cast<float>(std::max<std::size_t>(results, 1)));
    return std::min(room, rows);
}

// Row 10 with a pitch of 38, a list of 360 and rows of 34 gives 380 - 163 = 217. Row 2 would give
// a negative offset and stays at 0. The toolkit itself limits the offset at the lower end.
float palette_scroll_for(std::size_t selected, float row_pitch, float list_height, float row_height) {
    return std::max(0.0f, static_cast<float>(selected) * row_pitch - (list_height - row_height) / 2.0f);
}

float palette_top(float viewport_top, float content_height, float frame_height, float line_height, float item_spacing) {
    // Everything but the list: margins 16, the title row and the search field (a
    // frame height each), 4 points after the title, the separator and the footer line.
    const float fixed = 2 * 16.0f + 2 * frame_height + 4 + 1 + line_height + 5 * item_spacing;
    // Has to use the same limits as the room in palette_list_height. At a content height of 800
    // and a fixed part of 113 the tallest palette is 473, and the top lies 163.5 below the
    // viewport's.
    const float tallest = fixed + std::clamp(content_height - 210.0f, 48.0f, 360.0f);
    return viewport_top + std::max(0.0f, (content_height - tallest) / 2);
}

// Stops at both ends without wrapping round. With neither key pressed the index comes back
// unchanged, even if the results have shrunk below it.
std::size_t palette_selection(std::size_t selected, std::size_t results, bool up, bool down) {
    if (down) selected = results == 0 ? 0 : std::min(selected + 1, results - 1);
    if (up && selected > 0) --selected;
    return selected;
}

namespace {

const char* kSearchId = "command-search";

bool result_row(bool selected, const CommandEntry& entry, float height) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The row's own label is empty, so the ID pushed by the caller is what tells the rows apart.
    // The texts are painted over it afterwards.
    const bool clicked = ImGui::Selectable("##row", selected, 0, ImVec2(width, height));
    access_node("command-row", "option", entry.title + "\n" + entry.detail, {}, true, selected, item_rect());
    ImDrawList* painter = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float left = min.x + 12, right = min.x + width - 12;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    // 42 lies between the two row heights, so this picks the layout that palette_row_height
    // decided on. In the single line the title gets 54 percent of the inner width and ends 10
    // points before the detail.
    if (height < 42) {
        const float split = left + (right - left) * 0.54f;
        row_label_layout(painter, entry.title, font, size, text, ImVec2(left, min.y),
                         ImVec2(split - 10, min.y + height));
        row_label_layout(painter, entry.detail, font, size, weak, ImVec2(split, min.y), ImVec2(right, min.y + height));
    } else {
        const float middle = min.y + height / 2 + 1;
        row_label_layout(painter, entry.title, font, size, text, ImVec2(left, min.y), ImVec2(right, middle));
        row_label_layout(painter, entry.detail, font, size, weak, ImVec2(left, middle), ImVec2(right, min.y + height));
    }
    return clicked;
}

}  // namespace

PaletteFrame command_palette(PageContext app, bool up, bool down, bool enter) {
    PaletteFrame frame;
    CommandPalette& palette = app.dialogs().palette;
    const ImVec2 content = ImGui::GetMainViewport()->WorkSize;
    const float width = palette_width(content.x);
    // The top edge stays where the tallest list would put it, so that the search field
    // keeps its place while the list grows and shrinks with each keystroke.
    const float top = palette_top(ImGui::GetMainViewport()->WorkPos.y, content.y, ImGui::GetFrameHeight(),
                                  ImGui::GetTextLineHeight(), ImGui::GetStyle().ItemSpacing.y);
    // When the modal does not begin, nothing is drawn, the keys have no effect and the matching
    // end call must not be made.
    if (!begin_themed_modal("commands", width + 40, top)) return frame;

    // Title row.
    ImGui::PushFont(font_of(FontFamily::Proportional, kDialogTitleSize));
    ImGui::TextUnformatted("Befehle");
    ImGui::PopFont();
    const char* shortcut = "Strg + Umschalt + P";
    // Aligns the shortcut to the right edge, but not left of the line's start when the window is
    // very narrow.
    ImGui::SameLine(
        std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(shortcut).x));
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", shortcut);
    ImGui::Dummy(ImVec2(0, 4));

    // Search field; its label is for the access tree only, the hint says the rest.
    if (palette.focus_search) {
        // Applies to the next item, the search field. The flag is cleared at once, since asking in
        // each frame would hold the focus there.
        ImGui::SetKeyboardFocusHere();
        palette.focus_search = false;
    }
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##command-search", "Server, Bereich oder Aktion suchen …", &palette.query);
    paint_state_border();
    access_node(kSearchId, "textbox", "Server, Bereich oder Aktion suchen", {}, true, std::nullopt, item_rect());
    if (ImGui::IsItemActive()) access_tree().set_focus(kSearchId);

    // Comes after the field, so a keystroke changes the list in the same frame, and before the
    // cache is dereferenced and its results counted.
    const bool recomputed = refresh_palette_cache(palette, app.state(), app.nav().selected_server_id(),
                                                  app.sessions().ssh.connected, app.sessions().vnc.connected);
    const PaletteCache& cache = *palette.cache;
    const std::size_t count = cache.results.size();
    palette.selected = palette_selection(palette.selected, count, up, down);

    const float row_height = palette_row_height(ImGui::GetContentRegionAvail().x);
    const float pitch = row_height + ImGui::GetStyle().ItemSpacing.y;
    const float list_height = palette_list_height(content.y, pitch, count);
    ImGui::BeginChild("command-results", ImVec2(0, list_height));
    // Scrolls only after new results or an arrow key; doing it in each frame would undo scrolling
    // with the mouse wheel.
    if (recomputed || up || down)
        ImGui::SetScrollY(palette_scroll_for(palette.selected, pitch, list_height, row_height));
    if (count == 0) {
        ImGui::TextWrapped("Keine passenden Server oder Befehle. Versuche einen anderen Suchbegriff.");
    } else {
        ImGuiListClipper clipper;
        // Only rows in view are submitted. The clipper works out positions from the pitch, so it
        // has to be the row height plus the spacing.
        clipper.Begin(static_cast<int>(count), pitch);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const std::size_t index = static_cast<std::size_t>(i);
                const CommandEntry& entry = cache.result(index);
                ImGui::PushID(i);
                if (result_row(index == palette.selected, entry, row_height)) frame.chosen = entry.target;
                ImGui::PopID();
            }
        }
    }
    ImGui::EndChild();
    ImGui::Separator();
    const std::string hits = std::to_string(count) + " Treffer";
    ImGui::TextUnformatted(hits.c_str());
    access_node("command-hits", "text", hits, {}, true, std::nullopt, item_rect());
    ImGui::SameLine();
    ImGui::TextDisabled("↑ ↓ auswählen   Eingabe öffnen   Esc schließen");
    // Comes after the rows, so Enter wins over a click in the same frame. The check covers an
    // empty list and a selection left beyond the end of a shorter one.
    if (enter && palette.selected < count) frame.chosen = cache.result(palette.selected).target;
    end_themed_modal();
    return frame;
}

}  // namespace trelvik
