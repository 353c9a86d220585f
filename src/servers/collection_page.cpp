/*
 * Lists the servers of one collection with search, sorting and a filter for open sessions, and
 * opens the chosen server's overview. The controls edit the CollectionView in place, and
 * `collection_rows` turns it into the cached row indices, once before the title and again after
 * the controls, so the table matches this frame's input. The keyboard selection lives in the same
 * cache and is moved by keys from the search field or a focused row. The server to open is only
 * noted while drawing and acted on at the end.
 */
#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/server_row.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/collection_rows.hpp"
#include "model/sidebar_state.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"
#include "servers/page_parts.hpp"
#include "servers/server_pages.hpp"

namespace trelvik {

namespace {

// Column widths as parts of the whole, adding up to 1: a table 1000 wide has columns of 300, 310,
// 210 and 180. Header and wide rows both use them and so stay aligned.
constexpr float kShares[4] = {0.30f, 0.31f, 0.21f, 0.18f};

// Looked up once a frame and passed to the header and each row. `row_colours` fills the fields by
// position, so reordering them here would silently swap colours.
struct RowColours {
    Rgb strong, muted, accent, selected, hover, header, separator;
};

// The separator mixes 55 % border into 45 % background, per channel.
Rgb mix_separator(Rgb border, Rgb background) {
    const auto channel = [](std::uint8_t b, std::uint8_t g) {
        // The added 0.5 turns the cast's cutting into rounding. For the dark theme's red, 0x3C and
        // 0x17 are 60 and 23, so 33 + 10.35 + 0.5 = 43.85 becomes 43.
        const float v = 0.55f * static_cast<float>(b) + 0.45f * static_cast<float>(g) + 0.5f;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return {channel(border.r, background.r), channel(border.g, background.g), channel(border.b, background.b)};
}

// Each list follows the field order of RowColours, and the separator is mixed from that theme's
// border and background.
RowColours row_colours() {
    if (current_appearance().dark)
        return {{0xED, 0xF2, 0xF7},
                {0xAA, 0xBA, 0xCA},
                {0x76, 0xBC, 0xF9},
                {0x22, 0x3D, 0x56},
                {0x2D, 0x3E, 0x4F},
                {0x1C, 0x27, 0x33},
                mix_separator({0x3C, 0x4C, 0x5C}, {0x17, 0x20, 0x2A})};
    return {{0x1B, 0x2B, 0x3B},
            {0x4D, 0x61, 0x74},
            {0x0E, 0x59, 0x9A},
            {0xDC, 0xEB, 0xF8},
            {0xE8, 0xEE, 0xF4},
            {0xF3, 0xF6, 0xF9},
            mix_separator({0xD3, 0xDD, 0xE5}, {0xFB, 0xFC, 0xFD})};
}

// Serves both the closed box and its entries, so the box always reads like the entry that is
// current.
std::string sort_text(CollectionSort sort, bool descending) {
    return std::string(collection_sort_label(sort)) + " " + std::string(direction_label(descending));
}

// Takes the place of the clickable header in a narrow window. Column and direction are set
// together, so each of the four columns appears twice, eight entries in all.
void sort_menu(CollectionView& view) {
    const std::string shown = sort_text(view.sort, view.descending);
    // The 48 leaves room beside the text for the arrow and the padding.
    ImGui::SetNextItemWidth(std::max(ImGui::CalcTextSize(shown.c_str()).x + 48, 160.0f));
    if (begin_themed_combo("##collection-sort", shown.c_str())) {
        // The numbers 0 to 3 are cast to the enum here and in `sort_header`, where they also index
        // `kShares`, so the enum's values must follow the column order.
        for (int s = 0; s < 4; ++s) {
            for (const bool descending : {false, true}) {
                const auto sort = static_cast<CollectionSort>(s);
                const std::string text = sort_text(sort, descending);
                const bool current = view.sort == sort && view.descending == descending;
                if (ImGui::Selectable(text.c_str(), current)) {
                    view.sort = sort;
                    view.descending = descending;
                }
                access_node("collection-sort/" + text, "menuitem", text, {}, true, current, item_rect());
            }
        }
        ImGui::EndCombo();
    }
    access_node("collection-sort", "combobox", "Sortierung, " + shown, shown, true, std::nullopt, item_rect());
}

// Paints one bar and lays four invisible buttons over it, each with its text drawn by hand.
// Clicking the current column turns its direction round; clicking another selects it in ascending
// order.
void sort_header(CollectionView& view, const RowColours& colours) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(start, ImVec2(start.x + width, start.y + 28), colours.header.u32(), 4.0f);
    // Without spacing the cells meet edge to edge; popped before the cursor is set below the bar.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    float x = start.x;
    for (int s = 0; s < 4; ++s) {
        const auto sort = static_cast<CollectionSort>(s);
        const bool current = view.sort == sort;
        const float w = width * kShares[s];
        std::string text(collection_sort_label(sort));
        if (current) text += view.descending ? " \u2193" : " \u2191";
        // The direction a click would set, announced by the access label. It has to follow the
        // same rule as the click handling below: a current ascending column announces descending,
        // a column not current announces ascending.
        const bool next_descending = current ? !view.descending : false;
        const std::string access = "Nach " + std::string(collection_sort_label(sort)) + " " +
                                   std::string(direction_label(next_descending)) + " sortieren";
        ImGui::SetCursorScreenPos(ImVec2(x, start.y));
        // The four buttons share the label "##sort", so the index is what tells them apart for the
        // toolkit.
        ImGui::PushID(s);
        // The floor of 1 avoids a zero-sized button, which the toolkit does not accept.
        const bool clicked = ImGui::InvisibleButton("##sort", ImVec2(std::max(w, 1.0f), 28));
        ImGui::PopID();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImDrawList* painter = ImGui::GetWindowDrawList();
        if (ImGui::IsItemHovered())
            painter->AddRectFilled(
                min, max, ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                4.0f);
        row_label_layout(painter, text, text_style_font(TextStyle::Button), ImGui::GetFontSize(),
                         (current ? colours.strong : colours.muted).u32(), ImVec2(min.x + 8, min.y),
                         ImVec2(max.x - 4, max.y));
        access_node("collection-sort-" + std::string(collection_sort_label(sort)), "button", access, {}, true,
                    std::nullopt, item_rect());
        if (clicked) {
            if (current) view.descending = !view.descending;
            else {
                view.sort = sort;
                view.descending = false;
            }
        }
        x += w;
    }
    ImGui::PopStyleVar();
    // The buttons were placed by absolute position, so the cursor is put back under the bar. The
    // empty item then makes the layout count the full width.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 28));
    ImGui::Dummy(ImVec2(width, 0));
}

// Fills the last cell of a row: a muted note when no session is open, else a dot and the session
// text. The dot of radius 3 around 11 spans 8 to 14, so its left edge lines up with the text of
// the other cells, and the session text starts at 21.
void session_cell(ImDrawList* painter, std::string_view session, const RowColours& colours, float left, float right,
                  float top, float bottom) {
    if (session.empty()) {
        row_label_layout(painter, "keine offen", text_style_font(TextStyle::Small), 13.0f, colours.muted.u32(),
                         ImVec2(left + 8, top), ImVec2(right - 8, bottom));
        return;
    }
    const float cy = (top + bottom) / 2;
    painter->AddCircleFilled(ImVec2(left + 11, cy), 3.0f, colours.accent.u32());
    row_label_layout(painter, session, text_style_font(TextStyle::Button), 15.0f, colours.accent.u32(),
                     ImVec2(left + 21, top), ImVec2(right - 8, bottom));
}

// The result views the caller's text without copying it, so it must be used while that text lives.
std::string_view or_dash(std::string_view text) { return text.empty() ? std::string_view("\u2013") : text; }

// One invisible button covers the row and gives click, hover and focus; everything visible is
// painted over it. The response goes back to the page, which keeps its id to recognise or move the
// focus.
RowResponse collection_server_row(const ServerEntry& entry, std::string_view session, bool selected, float height,
                                  bool narrow, const RowColours& colours) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::string id = "collection-server" + entry.id;
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(width, height));
    RowResponse response = response_of_last_item(clicked);
    // Enter on a focused row counts as a click, so the page needs no separate path for it.
    if (response.focused && take_key(ImGuiKey_Enter)) response.clicked = true;
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // Selection and focus win over hover. A focused row also gets an outline, which sets it apart
    // from one that is only selected.
    if (selected || response.focused) painter->AddRectFilled(min, max, colours.selected.u32(), 2.0f);
    else if (hovered) painter->AddRectFilled(min, max, colours.hover.u32(), 2.0f);
    if (response.focused) painter->AddRect(min, max, colours.accent.u32(), 2.0f, 0, 1.0f);
    // Half a point up, so the line of width 1 stays inside its own row and the next row does not
    // cover it.
    painter->AddLine(ImVec2(min.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), colours.separator.u32(), 1.0f);

    ImFont* button = text_style_font(TextStyle::Button);
    ImFont* mono = text_style_font(TextStyle::Monospace);
    ImFont* body = text_style_font(TextStyle::Body);
    ImFont* small = text_style_font(TextStyle::Small);
    const float mid = (min.y + max.y) / 2;
    // Two lines instead of four columns: name over address in the left 62 %, environment over
    // session at the right. In a row 500 wide the split lies 310 from the left.
    if (narrow) {
        const float split = min.x + width * 0.62f;
        row_label_layout(painter, or_dash(entry.name), button, 15.0f, colours.strong.u32(), ImVec2(min.x + 8, min.y),
                         ImVec2(split - 8, mid));
        row_label_layout(painter, or_dash(entry.host), mono, 14.0f, colours.muted.u32(), ImVec2(min.x + 8, mid),
                         ImVec2(split - 8, max.y));
        row_label_layout(painter, or_dash(entry.environment), body, 16.0f, colours.muted.u32(),
                         ImVec2(split + 8, min.y), ImVec2(max.x - 8, mid));
        session_cell(painter, session, colours, split, max.x, mid, max.y);
    } else {
        // Five edges for four columns, each the one before plus its share. From 0 with a width of
        // 1000 they are 0, 300, 610, 820 and 1000, and column c lies between x[c] and x[c + 1].
        float x[5] = {min.x};
        for (int c = 0; c < 4; ++c) x[c + 1] = x[c] + width * kShares[c];
        // The role needs a second line, so it shows in rows of 48 but not in those of 34, where
        // the name is centred over the full height.
        if (height > 40 && !entry.role.empty()) {
            row_label_layout(painter, or_dash(entry.name), button, 15.0f, colours.strong.u32(), ImVec2(x[0] + 8, min.y),
                             ImVec2(x[1] - 8, mid));
            row_label_layout(painter, entry.role, small, 13.0f, colours.muted.u32(), ImVec2(x[0] + 8, mid),
                             ImVec2(x[1] - 8, max.y));
        } else {
            row_label_layout(painter, or_dash(entry.name), button, 15.0f, colours.strong.u32(), ImVec2(x[0] + 8, min.y),
                             ImVec2(x[1] - 8, max.y));
        }
        row_label_layout(painter, or_dash(entry.host), mono, 14.0f, colours.strong.u32(), ImVec2(x[1] + 8, min.y),
                         ImVec2(x[2] - 8, max.y));
        row_label_layout(painter, or_dash(entry.environment), body, 16.0f, colours.muted.u32(), ImVec2(x[2] + 8, min.y),
                         ImVec2(x[3] - 8, max.y));
        session_cell(painter, session, colours, x[3], x[4], min.y, max.y);
    }
    // One text serves the tooltip and the access node, so what the painting cuts off can still be
    // read.
    const std::string label = collection_row_label(entry, session);
    if (hovered) ImGui::SetTooltip("%s", label.c_str());
    access_node(id, "row", label, {}, true, selected, item_rect());
    return response;
}

}  // namespace

// Controls come before the rows on purpose: what they change in `view` must reach
// `collection_rows` before the table is drawn.
void collection_page(PageContext app) {
    ServerList& list = app.refreshed_server_list();
    CollectionView& view = app.views().collection_view;
    CollectionCache& cache = list.collection_cache;
    LiveSessionServers live;
    // Set only while connected, so a server id left over from an ended session does not count as
    // open.
    if (app.sessions().ssh.connected) live.ssh = app.sessions().ssh.server_id;
    if (app.sessions().vnc.connected) live.vnc = app.sessions().vnc.server_id;
    const bool narrow = ImGui::GetContentRegionAvail().x < 565;
    const RowColours colours = row_colours();

    // This first call gives the title an up-to-date count. `rebuilt` remembers a change from
    // either call.
    bool rebuilt = collection_rows(cache, view, list, app.nav().archive_view(), live);

    {
        WrapRow header;
        const std::string name = collection_display_name(view.collection);
        ImGui::PushFont(text_style_font(TextStyle::Heading));
        // Measured with the heading font already pushed; with the normal font the row would
        // reserve the wrong width.
        header.item(ImGui::CalcTextSize(name.c_str()).x);
        ImGui::TextUnformatted(name.c_str());
        ImGui::PopFont();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", name.c_str());
        access_node("collection-title", "heading", name, {}, true, std::nullopt, item_rect());
        const std::string count = collection_count_text(cache.rows.size(), cache.total, app.nav().archive_view());
        header.item(ImGui::CalcTextSize(count.c_str()).x);
        ImGui::AlignTextToFramePadding();
        muted_label(count, false);
    }
    ImGui::Dummy(ImVec2(0, 4));

    bool search_focused = false;
    {
        WrapRow toolbar;
        const float avail = ImGui::GetContentRegionAvail().x;
        // The 208 is kept free for the checkbox. A row of 600 would leave 392, which is capped at
        // 340.
        const float field = narrow ? avail : std::clamp(avail - 208, 170.0f, 340.0f);
        toolbar.item(field);
        ImGui::SetNextItemWidth(field);
        // Writes straight into `view.search`, which the second call of `collection_rows` then
        // reads.
        ImGui::InputTextWithHint("##collection-search", "Name, Adresse oder Rolle", &view.search);
        paint_state_border();
        // Enter ends the field's edit in the frame it is pressed; it still counts as the field's key.
        search_focused = ImGui::IsItemActive() ||
                         (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Mit den Pfeiltasten auswählen und mit Eingabe öffnen.");
        access_node("collection-search", "textbox", "Sammlung nach Name, Adresse oder Rolle durchsuchen", view.search,
                    true, std::nullopt, item_rect());
        if (!narrow) {
            toolbar.item(ImGui::GetFrameHeight() + ImGui::CalcTextSize("Nur offene Sitzungen").x + 8);
            themed_checkbox("Nur offene Sitzungen", &view.only_open_sessions);
            access_node("only-open-sessions", "checkbox", "Nur offene Sitzungen", {}, true, view.only_open_sessions,
                        item_rect());
        }
    }
    if (narrow) {
        WrapRow second;
        // At least 160 is what `sort_menu` takes, so both numbers belong together.
        second.item(160);
        sort_menu(view);
        second.item(ImGui::GetFrameHeight() + ImGui::CalcTextSize("Nur offene Sitzungen").x + 8);
        themed_checkbox("Nur offene Sitzungen", &view.only_open_sessions);
        access_node("only-open-sessions", "checkbox", "Nur offene Sitzungen", {}, true, view.only_open_sessions,
                    item_rect());
    } else {
        ImGui::Dummy(ImVec2(0, 6));
        sort_header(view, colours);
    }

    // Search text, checkbox and sorting may have changed since the first call. Without this second
    // one the table would lag a frame behind the controls.
    if (collection_rows(cache, view, list, app.nav().archive_view(), live)) {
        rebuilt = true;
        app.request_repaint();  // the header above was drawn from the rows before the change
    }

    // Holds a copy of the id, so it stays good after the loop. A row clicked in the same frame
    // replaces a choice made with Enter, because it is written later.
    std::optional<std::string> open;
    if (cache.rows.empty()) {
        muted_label("Keine passenden Server in dieser Sammlung.");
    } else {
        // The keyboard walks the rows while the search field or a row holds it.
        const bool row_focused = cache.focused_widget && holds_nav_focus(*cache.focused_widget);
        bool key_taken = false;
        if (search_focused || row_focused) {
            std::optional<RowKey> key;
            // At most one key is acted on a frame. Enter is taken here only for the search field;
            // a focused row handles it in `collection_server_row`.
            if (take_key(ImGuiKey_DownArrow)) key = RowKey::Down;
            else if (search_focused && take_key(ImGuiKey_UpArrow)) key = RowKey::Up;
            else if (search_focused && take_key(ImGuiKey_Enter)) key = RowKey::Enter;
            else if (!search_focused && take_key(ImGuiKey_UpArrow)) key = RowKey::Up;
            if (key) {
                // Uses up further presses of the same key, so one frame moves the selection by one
                // step and no row handles the key again.
                while (take_key(*key == RowKey::Down ? ImGuiKey_DownArrow
                                                     : (*key == RowKey::Up ? ImGuiKey_UpArrow : ImGuiKey_Enter))) {
                }
                // The toolkit would move its own focus on the same arrow key, on top of the step
                // made here.
                cancel_nav_move();
                key_taken = true;
                cache.selected = next_selected_row(cache.selected, cache.rows.size(), *key);
                // `cache.rows` holds positions in `list.entries`, so the row number has to go
                // through it first. An empty selection opens nothing.
                if (*key == RowKey::Enter && cache.selected) open = list.entries[cache.rows[*cache.selected]].id;
            }
        }

        // Narrow rows hold two lines and are 48 high whatever the density.
        const float height = narrow || app.look().density() == Density::Comfortable ? 48.0f : 34.0f;
        // Row n must start exactly at n * height, because the scrolling and the clipper below both
        // reckon with that; spacing between rows would shift them.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::BeginChild("collection-rows", ImVec2(0, 0), false);
        // A changed list starts at the top. This comes before the key handling, whose scroll
        // position then wins.
        if (rebuilt) ImGui::SetScrollY(0);
        if (key_taken && cache.selected) {
            // Scrolls just far enough to show the row. With rows of 48 in a window of 400 at
            // scroll 0, row 10 spans 480 to 528, so the list scrolls to 528 - 400 = 128. A row
            // already in full view moves nothing.
            const float top = static_cast<float>(*cache.selected) * height;
            const float visible = ImGui::GetWindowHeight();
            if (top < ImGui::GetScrollY()) ImGui::SetScrollY(top);
            else if (top + height > ImGui::GetScrollY() + visible) ImGui::SetScrollY(top + height - visible);
            // When the key came from the search field the focus stays there, so typing can go on.
            cache.focus_selected = row_focused;
        }
        ImGuiListClipper clipper;
        // With a fixed height the clipper works out the visible rows and skips the rest, so long
        // lists cost little.
        clipper.Begin(static_cast<int>(cache.rows.size()), height);
        // The selected row is submitted even when it is scrolled out of view, because only a
        // submitted row can take the focus. The range's end is exclusive.
        if (cache.selected)
            clipper.ForceDisplayRangeByIndices(static_cast<int>(*cache.selected),
                                               static_cast<int>(*cache.selected) + 1);
        while (clipper.Step()) {
            for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
                const ServerEntry& entry = list.entries[cache.rows[static_cast<std::size_t>(n)]];
                const bool selected = cache.selected && *cache.selected == static_cast<std::uint64_t>(n);
                ImGui::PushID(n);
                const RowResponse row =
                    collection_server_row(entry, session_label(entry, live), selected, height, narrow, colours);
                ImGui::PopID();
                if (cache.focus_selected && selected) {
                    focus_in_current_window(row.id);
                    cache.focus_selected = false;
                } else if (row.focused) {
                    cache.selected = static_cast<std::uint64_t>(n);
                    // The next frame compares this id with the toolkit's focus to know whether a
                    // row holds the keyboard.
                    cache.focused_widget = row.id;
                }
                // Only noted here, since navigating in the middle of the loop would change state
                // that the remaining rows still use.
                if (row.clicked) open = entry.id;
            }
        }
        ImGui::EndChild();
        ImGui::PopStyleVar();
    }

    // Runs after the child window and the style are closed, so their begin and end calls stay
    // paired. The server is selected before the page opens, so the overview starts with the right
    // one.
    if (open) {
        app.nav().select(*open);
        app.views().sidebar.synced_selection.clear();
        app.nav().open(Page::Overview);
    }
}

}  // namespace trelvik
