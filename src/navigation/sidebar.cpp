/*
 * Draws the server directory panel and turns its clicks and keys into navigation. sidebar_panel
 * runs the frame: it places the link strip at the bottom, takes the server list out of the sidebar
 * state and refreshes it, draws the header, search field and filters, refreshes the list again,
 * then handles the selection keys and draws the rows. The steps share SidebarState, whose scroll
 * and focus requests are raised in one place and used up in another, often a frame later. Opening
 * or closing a group by its header waits until the rows are drawn.
 */
#include "navigation/sidebar.hpp"

#include <cfloat>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "look/anchored_menu.hpp"
#include "look/access_record.hpp"
#include "app/page_context.hpp"
#include "look/fonts.hpp"
#include "look/icons.hpp"
#include "model/server_form.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "look/server_row.hpp"
#include "navigation/page_links.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

// Call it right after the widget it describes: the enabled state and the rectangle are asked for
// here, not passed in.
void record(std::string id, const char* role, std::string label, std::optional<bool> checked = std::nullopt) {
    access_node(std::move(id), role, std::move(label), {}, item_enabled(), checked, item_rect());
}

void hover_text(const std::string& text) {
    // The text goes through "%s" because names may contain percent signs, which SetTooltip would
    // otherwise read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

bool holds_focus(unsigned id) { return holds_nav_focus(id); }

void give_focus(unsigned id) { focus_in_current_window(id); }

// --- the panel's frame -----------------------------------------------------------

CollapsedSet& collapsed_in_use(SidebarState& sidebar, const SidebarFilters& filters) {
    // Two sets, so that groups folded while a filter is active leave the folding of the unfiltered
    // list as it was.
    return filters.filters_active ? sidebar.collapsed_while_filtering : sidebar.collapsed;
}

void clear_filters(Navigation& nav, SidebarState& sidebar) {
    // The search text lives in the sidebar state and the other filters in the navigation, so a
    // full reset has to touch both.
    sidebar.search.clear();
    nav.clear_filters();
}

// One height for server rows and collection headers alike. The scrolling and the choice of drawn
// rows multiply and divide by it, so rows of different heights would break both.
float row_height(Density density) { return density == Density::Compact ? 28.0f : 44.0f; }

void header_row(PageContext app, const ServerList& list, const SidebarFilters& filters) {
    const ThemePalette& palette = current_palette();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    constexpr float kHeight = 42;
    const ImVec2 max(min.x + width, min.y + kHeight);

    float text_x = min.x;
    // A column narrower than 224 points drops the badge and leaves its room to the text. Otherwise
    // the text starts 40 points in: the badge of 32 and a gap of 8.
    if (width >= 224) {
        const ImVec2 badge(min.x, min.y + (kHeight - 32) / 2);
        painter->AddRectFilled(badge, ImVec2(badge.x + 32, badge.y + 32), palette.selected.u32(), 7.0f);
        const ImVec2 icon(badge.x + 7, badge.y + 8);
        paint_server_icon(painter, icon, ImVec2(icon.x + 18, icon.y + 16), palette.accent.u32());
        text_x = badge.x + 32 + 8;
    }

    // The add button in a 30 x 30 area whose centre is 15 points from the right edge.
    const ImVec2 area(max.x - 30, min.y + (kHeight - 30) / 2);
    ImGui::SetCursorScreenPos(ImVec2(area.x + 5, area.y + 5));
    ImGui::BeginDisabled(!app.can_write());
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 3));
    const bool add = themed_button("##add-server", ImVec2(20, 20));
    ImGui::PopStyleVar();
    // The button is 20 points wide and starts 5 in, the icon 14 wide and starts 8 in; both are
    // centred on 15.
    const ImVec2 icon_min(area.x + 8, area.y + 8);
    paint_add_icon(painter, icon_min, ImVec2(icon_min.x + 14, icon_min.y + 14), ImGui::GetColorU32(ImGuiCol_Text));
    record("add-server", "button", "Server hinzufügen");
    // A disabled item reports no hover by default. The flag keeps the tooltip for users who may
    // not write.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Server hinzufügen");
    ImGui::EndDisabled();
    if (add) app.dialogs().open_form(server_form(trelvik::Json(nullptr), app.state()));

    // Two lines, each cut to the column and shown whole on hover.
    const float text_right = area.x - 6;
    // If this font is not available, the current one is drawn at the title's size, so the layout
    // below stays the same.
    ImFont* title_font = font_of(FontFamily::Medium, 17);
    if (!title_font) title_font = ImGui::GetFont();
    constexpr float kTitleSize = 17;
    ImFont* body = ImGui::GetFont();
    const float body_size = ImGui::GetFontSize();
    // Both lines and the point between them are centred as one block: with a body size of 13 the
    // block is 31 high and starts 5.5 below the top of the row.
    const float block = kTitleSize + 1 + body_size;
    const float top = min.y + (kHeight - block) / 2;
    const std::string count = server_count_line(filters.filters_active, list.visible.size(),
                                                mode_count(list, app.nav().archive_view()), app.nav().archive_view());
    const struct {
        const char* id;
        std::string text;
        ImFont* font;
        float size;
        ImU32 colour;
        float y;
    } lines[] = {{"sidebar-title", "Serververzeichnis", title_font, kTitleSize, ImGui::GetColorU32(ImGuiCol_Text), top},
                 {"sidebar-count", count, body, body_size, palette.muted.u32(), top + kTitleSize + 1}};
    for (const auto& line : lines) {
        const float room = std::max(text_right - text_x, 1.0f);
        const std::string shown = fit_text_with_ellipsis(line.font, line.size, line.text, room);
        painter->AddText(line.font, line.size, ImVec2(text_x, line.y), line.colour, shown.c_str());
        ImGui::SetCursorScreenPos(ImVec2(text_x, line.y));
        // The painted text is no ImGui item. The Dummy over it gives the hover text and the access
        // record something to refer to, at the full room of the line even when the text is
        // shorter.
        ImGui::Dummy(ImVec2(room, line.size));
        hover_text(line.text);
        record(line.id, "text", line.text);
    }
    // The parts were placed by hand, so the cursor returns to the start and one Dummy claims the
    // whole row; what follows is then laid out below it.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(width, kHeight));
}

// Draws the search field; true while it holds the keyboard (also in the frame in
// which Enter let go of it).
bool search_field(SidebarState& sidebar) {
    const ThemePalette& palette = current_palette();
    // Must be computed from the same label and in the same id scope as the field below, or the
    // focus test would ask about another widget.
    const ImGuiID id = ImGui::GetID("##server-search");
    // Asked before the field runs, because the field may give up the keyboard during this frame
    // and move_selection still has to treat its Enter as coming from the search.
    const bool had_focus = active_id() == id;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Equals the height of the field's frame: the font size plus twice the vertical padding of 5
    // pushed below. The icon and the clear button are centred with it.
    const float height = ImGui::GetFontSize() + 10;
    const bool has_text = !sidebar.search.empty();

    // The clear button goes first so that it, not the field under it, takes the pointer.
    bool clear = false;
    // The button is 24 wide and leaves 3 points to the field's right edge.
    ImVec2 clear_min(min.x + width - 27, min.y + (height - 24) / 2);
    bool clear_hovered = false, clear_held = false;
    if (has_text) {
        ImGui::SetCursorScreenPos(clear_min);
        clear = ImGui::InvisibleButton("##clear-search", ImVec2(24, 24));
        clear_hovered = ImGui::IsItemHovered();
        clear_held = ImGui::IsItemActive();
        record("clear-search", "button", "Suchtext löschen");
        hover_text("Suchtext löschen");
        ImGui::SetCursorScreenPos(min);
    }

    // SetKeyboardFocusHere applies to the next widget, so this has to stay between the clear
    // button and the field.
    if (sidebar.focus_search_request) {
        ImGui::SetKeyboardFocusHere();
        ImGui::SetScrollHereY();
        sidebar.focus_search_request = false;
    }
    // The left padding of 30 keeps the typed text clear of the search icon, which is painted from
    // 8 to 22.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(30, 5));
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint("##server-search", "Server suchen …", &sidebar.search);
    paint_state_border();
    ImGui::PopStyleVar();
    const bool active = ImGui::IsItemActive();
    if (ImGui::IsItemActivated()) ImGui::SetScrollHereY();
    access_node("server-search", "textbox", "Server, Adresse oder Dokumentation suchen", sidebar.search, true,
                std::nullopt, item_rect());
    if (ImGui::IsItemHovered()) {
        // Below the field and as wide as it, so that the hint stays over the sidebar
        // and never covers the page beside it.
        const ImVec2 field_min = ImGui::GetItemRectMin();
        const ImVec2 field_max = ImGui::GetItemRectMax();
        ImGui::SetNextWindowPos(ImVec2(field_min.x, field_max.y + 4));
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(field_max.x - field_min.x, FLT_MAX));
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(field_max.x - field_min.x - 2 * ImGui::GetStyle().WindowPadding.x);
        ImGui::TextUnformatted("Mit den Pfeiltasten auswählen, mit Eingabe den Treffer öffnen.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }

    // The icons are painted after the field, since its background would cover them.
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const float cy = min.y + height / 2;
    paint_search_icon(painter, ImVec2(min.x + 8, cy - 7), ImVec2(min.x + 22, cy + 7), palette.muted.u32());
    if (has_text) {
        if (clear_hovered || clear_held)
            painter->AddRectFilled(clear_min, ImVec2(clear_min.x + 24, clear_min.y + 24),
                                   ImGui::GetColorU32(clear_held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                                   ImGui::GetStyle().FrameRounding);
        const ImVec2 c(clear_min.x + 12, clear_min.y + 12);
        paint_clear_icon(painter, ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f), palette.muted.u32());
    }
    if (clear) {
        sidebar.search.clear();
        // The field has already been drawn, so the focus can return to it in the next frame at the
        // earliest.
        sidebar.focus_search_request = true;
    }
    return active || had_focus;
}

// Draws the names as a scrolling list and calls `pick` with the clicked one; `chosen` may be null
// when none is selected. `pick` runs while the names are still being walked, so it must not change
// the vector.
void option_list(const char* child_id, const std::vector<std::string>& names, const std::string* chosen,
                 const std::function<void(const std::string&)>& pick) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFrameHeight() + style.ItemSpacing.y;
    // With rows of 27 points, one name gives the minimum of 64, five names give 135, and twenty
    // would need 540 but scroll within 280.
    const float height = std::clamp(row * static_cast<float>(names.size()), 64.0f, 280.0f);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 64.0f);
    ImGui::BeginChild(child_id, ImVec2(width, height));
    ImGuiListClipper clipper;
    // With a known row height the clipper can skip the rows out of view. It must equal what a row
    // really takes: the frame height and the vertical spacing.
    clipper.Begin(static_cast<int>(names.size()), row);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string& name = names[static_cast<std::size_t>(i)];
            const std::string shown = collection_display_name(name);
            // All rows use the label "##option"; the index keeps their ids apart.
            ImGui::PushID(i);
            const bool selected = chosen && *chosen == name;
            const bool clicked = ImGui::Selectable("##option", selected, 0, ImVec2(0, ImGui::GetFrameHeight()));
            record(std::string(child_id) + ":" + name, "menuitem", shown, selected);
            if (clicked) pick(name);
            // Goes back to the left edge of the row just drawn, so the text lies on top of its
            // Selectable.
            ImGui::SameLine(style.ItemSpacing.x);
            ImGui::TextUnformatted(shown.c_str());
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
}

// Closes the filter menu from inside a submenu.
void close_filter_menu() { close_all_popups(); }

void collection_filter_menu(PageContext app, const ServerList& list) {
    if (ImGui::Selectable("Alle Sammlungen", !app.nav().sidebar_collection())) {
        app.nav().filter_collection(std::nullopt);
        close_filter_menu();
    }
    record("collection-filter-all", "menuitem", "Alle Sammlungen", !app.nav().sidebar_collection());
    option_list("collection-filter-options", list.collections,
                app.nav().sidebar_collection() ? &*app.nav().sidebar_collection() : nullptr,
                [&app](const std::string& name) {
                    app.nav().filter_collection(name);
                    // The collection page follows the filter. The page's search text was typed for
                    // the collection shown before, so it is dropped, but it stays when the same
                    // collection is picked again.
                    if (app.nav().page() == Page::Collection && app.views().collection_view.collection != name) {
                        app.views().collection_view.collection = name;
                        app.views().collection_view.search.clear();
                    }
                    close_filter_menu();
                });
}

void environment_filter_menu(Navigation& nav, const ServerList& list) {
    // An empty string means that no environment is chosen, while the collection filter uses an
    // empty optional for this.
    if (ImGui::Selectable("Alle Umgebungen", nav.sidebar_environment().empty())) {
        nav.filter_environment({});
        close_filter_menu();
    }
    record("environment-filter-all", "menuitem", "Alle Umgebungen", nav.sidebar_environment().empty());
    option_list("environment-filter-options", list.environments,
                nav.sidebar_environment().empty() ? nullptr : &nav.sidebar_environment(),
                [&nav](const std::string& name) {
                    nav.filter_environment(name);
                    close_filter_menu();
                });
}

void sidebar_filter_menu(PageContext app, const ServerList& list) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 4));
    // The checkbox needs a variable to write to. The navigation is changed through its own call,
    // and the record below reads the value back from there.
    bool favorites_only = app.nav().favorites_only();
    if (themed_checkbox("Nur Favoriten", &favorites_only)) app.nav().show_favorites_only(favorites_only);
    record("favorites-only", "checkbox", "Nur Favoriten", app.nav().favorites_only());

    const std::string collection =
        app.nav().sidebar_collection() ? collection_display_name(*app.nav().sidebar_collection()) : "Alle Sammlungen";
    const bool collection_open = ImGui::BeginMenu(("Sammlung · " + collection + "##collection-filter").c_str());
    record("collection-filter", "menuitem", "Sammlungsfilter, " + collection);
    if (collection_open) {
        collection_filter_menu(app, list);
        ImGui::EndMenu();
    }
    const std::string environment =
        app.nav().sidebar_environment().empty() ? "Alle Umgebungen" : app.nav().sidebar_environment();
    const bool environment_open = ImGui::BeginMenu(("Umgebung · " + environment + "##environment-filter").c_str());
    record("environment-filter", "menuitem", "Umgebung · " + environment);
    if (environment_open) {
        environment_filter_menu(app.nav(), list);
        ImGui::EndMenu();
    }
    if (app.sidebar_filters().filters_active) {
        ImGui::Separator();
        if (themed_button("Filter zurücksetzen")) {
            clear_filters(app.nav(), app.views().sidebar);
            ImGui::CloseCurrentPopup();
        }
        record("reset-filters", "button", "Filter zurücksetzen");
        hover_text("Suche, Sammlung, Umgebung und Favoritenfilter zurücksetzen.");
    }
    ImGui::PopStyleVar();
}

void archive_switch(PageContext app, int filter_count, const ServerList& list) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 3));
    if (tab_button(!app.nav().archive_view(), "Aktiv##view-active", false, 0, "Aktive Server"))
        app.nav().show_archive(false);
    ImGui::SameLine();
    if (tab_button(app.nav().archive_view(), "Archiv##view-archive", false, 0, "Archivierte Server"))
        app.nav().show_archive(true);
    ImGui::SameLine();
    const std::string label = filter_count == 0 ? "Filter" : "Filter (" + std::to_string(filter_count) + ")";
    const ImVec2 text = ImGui::CalcTextSize(label.c_str());
    const float height = std::max(27.0f, text.y + 6);
    // The id is fixed and the label is painted separately, so the button remains the same widget
    // when the count in its text changes. Its width is a margin of 6, the text, a gap of 5, the
    // triangle of 8 and 7 points on the right: the text width plus 26.
    const bool open = themed_button(("##filter-menu-button"), ImVec2(text.x + 12 + 14, height));
    const ImVec2 min = ImGui::GetItemRectMin();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddText(ImVec2(min.x + 6, min.y + (height - text.y) / 2), ImGui::GetColorU32(ImGuiCol_Text),
                     label.c_str());
    const ImVec2 tri(min.x + 6 + text.x + 5, min.y + height / 2 - 2);
    painter->AddTriangleFilled(tri, ImVec2(tri.x + 8, tri.y), ImVec2(tri.x + 4, tri.y + 5),
                               ImGui::GetColorU32(ImGuiCol_Text));
    record("filter-menu", "button", label);
    // The compact spacing ends before the menu opens, so that the menu is laid out with the
    // ordinary style.
    ImGui::PopStyleVar(2);
    if (begin_anchored_menu("sidebar-filter-menu", open)) {
        sidebar_filter_menu(app, list);
        ImGui::EndPopup();
    }
}

// --- the rows -----------------------------------------------------------------

struct RowsContext {
    // What the row functions share for one frame. The list is held by reference, and the row
    // numbers stay valid as long as no one rebuilds it.
    PageContext app;
    ServerList& list;
    std::optional<std::uint64_t> active_row;
    // Written by a header row while the rows are drawn and read by sidebar_panel after them. It
    // holds a copy of the name, so it outlives the regrouping of the list.
    std::optional<std::string>& collapse_request;
};

void empty_rows(RowsContext& context) {
    PageContext app = context.app;
    const ServerList& list = context.list;
    const std::string text = empty_list_text(list, app.nav().archive_view());
    ImGui::TextWrapped("%s", text.c_str());
    record("server-list-empty", "text", text);
    if (list.other_mode_matches > 0) {
        // With 3 matches in the archive while the active servers are shown, this reads "3 Treffer
        // im Archiv zeigen", and the button switches to that view.
        const std::string label = std::to_string(list.other_mode_matches) + " Treffer " +
                                  (app.nav().archive_view() ? "im aktiven Bestand" : "im Archiv") + " zeigen";
        if (themed_small_button(label.c_str())) app.nav().show_archive(!app.nav().archive_view());
        record("other-mode-matches", "button", label);
    }
}

// Where the rows lie: the list's origin in its child window, the height of one
// row, and the part of the list the window shows.
struct RowsFrame {
    // In the coordinates of the window's content, as GetCursorPos gives them. `scroll` uses the
    // same ones, so a row's top can be compared with it directly.
    ImVec2 origin;
    float height = 0;
    float scroll = 0;
    float view = 0;

    float top_of(std::uint64_t row) const { return origin.y + static_cast<float>(row) * height; }
};

// Scrolls the active row into view while the sidebar asks for it; once it is in
// view, the request is done.
void scroll_to_active_row(SidebarState& sidebar, std::optional<std::uint64_t> active_row, const RowsFrame& frame) {
    // Without an active row the request stays pending, for instance until the filters show the
    // selection again.
    if (!sidebar.scroll_to_active || !active_row) return;
    const float top = frame.top_of(*active_row);
    const float bottom = top + frame.height;
    // Scrolls no further than needed. Row 20 at 28 points spans 560 to 588; with a view of 300 and
    // a scroll of 0 the target is 288. A new scroll position takes effect in a later frame, which
    // finds 588 <= 588 and ends the request.
    if (top >= frame.scroll && bottom <= frame.scroll + frame.view) sidebar.scroll_to_active = false;
    else ImGui::SetScrollY(top < frame.scroll ? top : bottom - frame.view);
}

// The rows drawn in this frame: those the window shows and one more on each side.
std::pair<std::uint64_t, std::uint64_t> drawn_rows(const RowsFrame& frame, std::uint64_t count) {
    // A half-open range. For a scroll of 100, a view of 300 and rows of 28, the first is
    // floor(3.57) - 1 = 2 and the end is ceil(14.29) + 1 = 16. The lower bound of 0 is applied
    // before the cast, because a negative float must not be converted to an unsigned number. If
    // the list has shrunk below the scroll position, first may exceed last, and the caller's loop
    // then draws nothing.
    const auto first = static_cast<std::uint64_t>(std::max(std::floor(frame.scroll / frame.height) - 1.0f, 0.0f));
    const auto last = std::min<std::uint64_t>(
        count, static_cast<std::uint64_t>(std::ceil((frame.scroll + frame.view) / frame.height)) + 1);
    return {first, last};
}

void server_list_row(RowsContext& context, const RowsFrame& frame, std::uint64_t i, bool marked) {
    PageContext app = context.app;
    SidebarState& sidebar = app.views().sidebar;
    const ServerList& list = context.list;
    const ServerEntry& entry = list.entries[list.rows[i].entry];
    // The first half of the condition also guards the access to the row after this one.
    const bool last_in_group = i + 1 == list.rows.size() || list.rows[i + 1].kind == ServerRowKind::Header;
    unsigned flags = marked ? ServerRowMarked : 0u;
    if (app.look().density() == Density::Compact) flags |= ServerRowCompact;
    if (last_in_group) flags |= ServerRowLastInGroup;
    // Records without an id text would share one widget; their row number tells them apart.
    std::string widget_id = "server-row" + entry.id;
    if (entry.id.empty()) widget_id += "#" + std::to_string(i);
    RowResponse response = server_row(widget_id.c_str(), entry.name, entry.host, frame.height, entry.favorite, flags);
    // The request is met once, by the marked row. It stays set while that row is not among the
    // drawn ones.
    if (marked && sidebar.focus_active_row) {
        give_focus(response.id);
        sidebar.focus_active_row = false;
    }
    // The keyboard can reach a row that is cut off or lies in the extra row on either side of the
    // view. Gaining the focus pulls it in completely, at the edge where it was cut.
    if (response.gained_focus) {
        const float top = frame.top_of(i);
        if (top < frame.scroll || top + frame.height > frame.scroll + frame.view)
            ImGui::SetScrollY(top < frame.scroll ? top : top + frame.height - frame.view);
    }
    // The widget id lets move_selection check later whether this row still holds the focus; the
    // server id tells which server it belongs to.
    if (response.focused) sidebar.focused_row = std::make_pair(response.id, entry.id);
    if (response.clicked) {
        app.nav().open_for_server(entry.id, Page::Overview);
        sidebar.focused_row = std::make_pair(response.id, entry.id);
        // The clicked row keeps the keyboard, so the arrow keys go on from it.
        give_focus(response.id);
    }
}

void collection_list_row(RowsContext& context, const RowsFrame& frame, std::uint64_t i, bool marked) {
    PageContext app = context.app;
    const ServerRow& row = context.list.rows[i];
    const std::string& collection = context.list.entries[row.entry].collection;
    const bool current = app.nav().page() == Page::Collection && app.views().collection_view.collection == collection;
    const std::string widget_id = "collection-row" + collection;
    const HeaderResponse response =
        collection_header(widget_id.c_str(), collection, row.count, row.expanded, frame.height, current || marked);
    bool toggle = response.toggle.clicked;
    if (response.toggle.focused || response.open.focused) {
        // Left closes an open group and Right opens a closed one. The arrow that would change
        // nothing is not taken, so it stays available to others.
        const bool key = row.expanded ? take_key(ImGuiKey_LeftArrow) : take_key(ImGuiKey_RightArrow);
        if (key) {
            // Otherwise the same arrow would also move ImGui's own focus away from the header.
            cancel_nav_move();
            toggle = true;
        }
    }
    if (response.open.clicked) {
        // The page's search text belongs to the collection shown before. Opening the same
        // collection again keeps it.
        if (app.views().collection_view.collection != collection) {
            app.views().collection_view.collection = collection;
            app.views().collection_view.search.clear();
        }
        app.nav().open(Page::Collection);
    }
    // Just noted here: regrouping now would change the rows that the loop is still walking.
    if (toggle) context.collapse_request = collection;
}

void sidebar_server_rows(RowsContext& context) {
    PageContext app = context.app;
    const ServerList& list = context.list;
    if (list.rows.empty()) {
        empty_rows(context);
        return;
    }
    // The scroll position is read once, so that all rows of this frame are placed and tested
    // against the same value.
    const RowsFrame frame{ImGui::GetCursorPos(), row_height(app.look().density()), ImGui::GetScrollY(),
                          ImGui::GetWindowHeight()};
    const std::uint64_t count = list.rows.size();
    scroll_to_active_row(app.views().sidebar, context.active_row, frame);

    const auto [first, last] = drawn_rows(frame, count);
    const bool server_tab = is_server_tab(app.nav().page());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));  // rows touch, highlights do not overlap
    for (std::uint64_t i = first; i < last; ++i) {
        // Rows are marked through this test on the server tabs alone. The header of the collection
        // being shown finds out for itself, by comparing the page and the name.
        const bool marked = server_tab && context.active_row == i;
        // Rows out of view are skipped, so a row's place follows from its number and not from the
        // one drawn before it.
        ImGui::SetCursorPos(ImVec2(frame.origin.x, frame.top_of(i)));
        if (list.rows[i].kind == ServerRowKind::Server) server_list_row(context, frame, i, marked);
        else collection_list_row(context, frame, i, marked);
    }
    ImGui::PopStyleVar();
    ImGui::SetCursorPos(frame.origin);
    // Stands for the full height of the list, including the rows not drawn, so that the scroll
    // range is right: 1000 rows of 28 points give 28001.
    ImGui::Dummy(ImVec2(1, static_cast<float>(count) * frame.height + 1));
}

// --- the panel's parts --------------------------------------------------------------

// Lays out the navigation strip first, so that it keeps the bottom of the panel;
// returns where the strip begins.
float page_links_strip(Navigation& nav) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 top = ImGui::GetCursorPos();
    const float strip = std::max(20.0f, page_links_height());
    // Counted from the lower edge of the window, so the strip stays there whatever the height of
    // the list.
    const float bottom = ImGui::GetWindowHeight() - style.WindowPadding.y - strip;
    ImGui::SetCursorPos(ImVec2(top.x, bottom));
    ImGui::BeginChild("sidebar-tools", ImVec2(0, strip), false, ImGuiWindowFlags_NoScrollbar);
    page_links(nav);
    ImGui::EndChild();
    // The rest of the panel is laid out from the top, as if the strip had not been drawn yet.
    ImGui::SetCursorPos(top);
    return bottom;
}

// One line naming the filters in effect, cut to the column and shown whole on hover.
void active_filters_line(PageContext app) {
    if (app.sidebar_filters().filter_count == 0) return;
    const std::string text =
        active_filter_text(app.nav().favorites_only(), app.nav().sidebar_collection(), app.nav().sidebar_environment());
    const float width = ImGui::GetContentRegionAvail().x;
    const std::string shown = fit_text_with_ellipsis(ImGui::GetFont(), ImGui::GetFontSize(), text, width);
    ImGui::PushStyleColor(ImGuiCol_Text, current_palette().accent.vec4());
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopStyleColor();
    hover_text(text);
    record("active-filters", "text", "Aktive Filter, " + text);
}

// A server selected elsewhere gets its group opened.
void open_group_of_selection(PageContext app, ServerList& list) {
    SidebarState& sidebar = app.views().sidebar;
    // Acts in a frame whose selection differs from the one sidebar_panel stored at its end. A
    // group that the user closes afterwards therefore stays closed while the selection is
    // unchanged.
    if (!is_server_tab(app.nav().page()) || app.nav().selected_server_id() == sidebar.synced_selection) return;
    CollapsedSet& collapsed = collapsed_in_use(sidebar, app.sidebar_filters());
    const ServerEntry* entry = list.find(app.nav().selected_server_id());
    // The rows are rebuilt only if the group really was closed. Row numbers taken before this call
    // are then out of date, so the active row is looked up later.
    if (entry && collapsed.erase(entry->collection) > 0) list.rebuild_rows(collapsed);
}

// On the collection page the shown collection's header is the active row,
// elsewhere the selected server's row; none when the filters hide it.
std::optional<std::uint64_t> active_row_of(PageContext app, const ServerList& list) {
    const bool collection_page = app.nav().page() == Page::Collection;
    // The index and the key have to be chosen by the same condition, since one index is keyed by
    // collection name and the other by server id.
    const ServerIdIndex& rows_by = collection_page ? list.row_of_collection : list.row_of_server;
    const std::string& active_key =
        collection_page ? app.views().collection_view.collection : app.nav().selected_server_id();
    if (const auto found = rows_by.find(active_key); found != rows_by.end()) return found->second;
    return std::nullopt;
}

// The selected server that the filters hide: a note, and a button that clears
// the filters and shows its part of the directory.
void selection_outside_filters(PageContext app, const ServerList& list) {
    if (!is_server_tab(app.nav().page()) || app.nav().selected_server_id().empty()) return;
    const ServerEntry* entry = list.find(app.nav().selected_server_id());
    // A selection that the list does not know is not hidden by the filters, so no note is shown
    // for it.
    if (!entry) return;
    ImGui::TextWrapped("Die Auswahl liegt außerhalb der Filter.");
    record("selection-outside", "text", "Die Auswahl liegt außerhalb der Filter.");
    if (themed_small_button("Auswahl zeigen")) {
        clear_filters(app.nav(), app.views().sidebar);
        // Clearing the filters is not enough if the server lies in the other part of the
        // directory, so the view switches to the part that holds it.
        app.nav().show_archive(entry->archived);
        // With this emptied, follow_active_row, which runs later in this frame, takes the
        // selection for a new one and asks for a scroll to it. sidebar_panel fills the field again
        // at the end of the frame.
        app.views().sidebar.synced_selection.clear();
    }
    record("show-selection", "button", "Auswahl zeigen");
}

// A new selection or a resized list scrolls to the active row; the user's own
// scrolling in the list (wheel or click) wins.
void follow_active_row(SidebarState& sidebar, const std::string& selected, float list_height, bool rows_changed) {
    if (selected != sidebar.synced_selection) {
        sidebar.list_height = list_height;
        sidebar.scroll_to_active = true;
    } else {
        // Changes of up to one point do not count as a resize: going from 400 to 400.5 leaves the
        // scroll position alone, going to 380 moves the active row back into view.
        if (std::fabs(sidebar.list_height - list_height) > 1.0f || rows_changed) sidebar.scroll_to_active = true;
        sidebar.list_height = list_height;
    }
    // Takes the cursor as the upper left corner of the list, so this function has to be called
    // directly before the list's child window begins.
    const ImVec2 list_min = ImGui::GetCursorScreenPos();
    const ImVec2 list_max(list_min.x + ImGui::GetContentRegionAvail().x, list_min.y + list_height);
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_in_list = ImGui::IsMouseHoveringRect(list_min, list_max, false);
    const bool button_pressed = io.MouseClicked[0] || io.MouseClicked[1] || io.MouseClicked[2];
    // Comes after the requests above, so that the user's action cancels even one raised in this
    // frame.
    if (pointer_in_list && (io.MouseWheel != 0 || io.MouseWheelH != 0 || button_pressed))
        sidebar.scroll_to_active = false;
}

// Opens or closes a collection's group; after the list, so that the rows are not
// regrouped while they are drawn.
void toggle_group(PageContext app, ServerList& list, const std::string& collection) {
    CollapsedSet& set = collapsed_in_use(app.views().sidebar, app.sidebar_filters());
    // erase returns 0 if the group was not in the set, that is, if it was open; inserting it then
    // closes it. Otherwise the erase has already opened it.
    if (set.erase(collection) == 0) set.insert(collection);
    list.rebuild_rows(set);
    // This frame still shows the old grouping, so another one is needed to show the new one.
    app.request_repaint();
}

}  // namespace

// --- keyboard -------------------------------------------------------------------------

std::optional<std::string> move_selection(SidebarState& sidebar, const ServerList& list,
                                          const std::string& selected_server_id, bool search_focused) {
    // The remembered row may be an old one, so it counts only while its widget still has the
    // focus.
    const bool row_focused = sidebar.focused_row && holds_focus(sidebar.focused_row->first);
    if (!search_focused && !row_focused) return std::nullopt;
    // Leaves before a key is taken, so that an empty list does not swallow the arrows.
    if (list.rows.empty()) return std::nullopt;

    SelectionKey key;
    // At most one key is handled per frame. Enter is taken here just for the search field; a
    // focused row is left to its own widget.
    if (take_key(ImGuiKey_DownArrow)) key = SelectionKey::Down;
    else if (take_key(ImGuiKey_UpArrow)) key = SelectionKey::Up;
    else if (search_focused && take_key(ImGuiKey_Enter)) key = SelectionKey::Enter;
    else return std::nullopt;

    std::optional<std::string> chosen =
        select_by_key(sidebar, list, selected_server_id, row_focused, search_focused, key);
    // The key has done its work. Without this, ImGui would use the same arrow to move its focus as
    // well.
    if (chosen) cancel_nav_move();
    return chosen;
}

// --- row widgets ---------------------------------------------------------------------------

HeaderResponse collection_header(const char* str_id, std::string_view collection, std::uint64_t count, bool expanded,
                                 float height, bool selected) {
    const ThemePalette& palette = current_palette();
    const std::string name = collection_display_name(collection);
    const std::string summary = name + ", " + std::to_string(count) + " Server";
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The toggle takes 24 points and the rest goes to the open part. At least 25 in all leaves
    // that part 1 point wide, as InvisibleButton does not accept a width of zero.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 25.0f);
    const ImVec2 max(min.x + width, min.y + height);
    ImDrawList* painter = ImGui::GetWindowDrawList();

    // The background goes under both parts.
    painter->AddRectFilled(ImVec2(min.x, min.y + 3), ImVec2(max.x, max.y - 3),
                           (selected ? palette.selected : palette.hover).u32(), 4.0f);
    if (selected) {
        // The background is inset by 3 points above and below, and the bar keeps 5 more on either
        // side: 12 points in a row of 28, but at least 4.
        const float bar = std::max(height - 6 - 10, 4.0f);
        const float cy = (min.y + max.y) / 2;
        painter->AddRectFilled(ImVec2(min.x, cy - bar / 2), ImVec2(min.x + 3, cy + bar / 2), palette.accent.u32(),
                               2.0f);
    }

    HeaderResponse response;
    // Both buttons have the same labels in all headers; the pushed id tells the headers apart.
    ImGui::PushID(str_id);
    const bool toggled = ImGui::InvisibleButton("##toggle", ImVec2(24, height));
    // Has to be read before the second button is created, because it describes the last item. The
    // hover state below is read here for the same reason.
    response.toggle = response_of_last_item(toggled);
    const bool toggle_hovered = ImGui::IsItemHovered();
    const std::string toggle_label = name + (expanded ? " zuklappen" : " aufklappen");
    hover_text(toggle_label);
    access_node(std::string(str_id) + ":toggle", "button", toggle_label, {}, true, expanded, item_rect());
    // No gap between the two parts, so no point of the header is without a target.
    ImGui::SameLine(0, 0);
    const bool opened = ImGui::InvisibleButton("##open", ImVec2(width - 24, height));
    response.open = response_of_last_item(opened);
    const bool open_hovered = ImGui::IsItemHovered();
    hover_text(summary);
    access_node(str_id, "button", "Sammlung öffnen: " + summary, {}, true, selected, item_rect());
    ImGui::PopID();

    // The outlines are drawn once both buttons exist, because the state of each part is known only
    // then. Focus wins over hover and gets the accent colour and a thicker line.
    const struct {
        ImVec2 a, b;
        bool hovered, focused;
    } parts[] = {{min, ImVec2(min.x + 24, max.y), toggle_hovered, response.toggle.focused},
                 {ImVec2(min.x + 24, min.y), max, open_hovered, response.open.focused}};
    for (const auto& part : parts) {
        if (!part.hovered && !part.focused) continue;
        painter->AddRect(ImVec2(part.a.x + 1, part.a.y + 1), ImVec2(part.b.x - 1, part.b.y - 1),
                         (part.focused ? palette.accent : palette.muted).u32(), 3.0f, 0, part.focused ? 1.5f : 1.0f);
    }

    // The triangle in the toggle part, the glyph at the start of the open part.
    const float cy = (min.y + max.y) / 2;
    const ImU32 muted = palette.muted.u32();
    const ImVec2 t(min.x + 12, cy);
    if (expanded)
        painter->AddTriangleFilled(ImVec2(t.x - 4, t.y - 2), ImVec2(t.x + 4, t.y - 2), ImVec2(t.x, t.y + 3), muted);
    else painter->AddTriangleFilled(ImVec2(t.x - 2, t.y - 4), ImVec2(t.x - 2, t.y + 4), ImVec2(t.x + 3, t.y), muted);
    const ImU32 glyph = (selected ? palette.accent : palette.muted).u32();
    const ImVec2 g(min.x + 24 + 5, cy - 5);
    painter->AddRect(g, ImVec2(g.x + 13, g.y + 10), glyph, 1.5f, 0, 1.4f);
    painter->AddLine(ImVec2(g.x, g.y + 3), ImVec2(g.x + 13, g.y + 3), glyph, 1.4f);

    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const std::string number = std::to_string(count);
    const float number_width = font->CalcTextSizeA(size, FLT_MAX, 0, number.c_str()).x;
    // The number is measured first and set 10 points from the right edge. The name gets what is
    // left, ending 6 points before the number.
    const float number_x = max.x - 10 - number_width;
    painter->AddText(font, size, ImVec2(number_x, cy - size / 2), muted, number.c_str());
    // The name starts at 48: the toggle of 24, a gap of 5, the glyph of 13 and a gap of 6.
    row_label_layout(painter, name, font, size, selected ? palette.accent.u32() : ImGui::GetColorU32(ImGuiCol_Text),
                     ImVec2(min.x + 48, min.y), ImVec2(number_x - 6, max.y));
    return response;
}

// --- the panel --------------------------------------------------------------------------------

void sidebar_panel(PageContext app) {
    SidebarState& sidebar = app.views().sidebar;
    // The result is the lower limit for the list, whose height is computed from it further down.
    const float bottom = page_links_strip(app.nav());

    // The list is moved out for the duration of the frame and put back at the end, so
    // sidebar.server_list is empty meanwhile. An early return would lose the list and make the
    // next frame build it anew from the state.
    std::optional<ServerList> held = std::move(sidebar.server_list);
    // A moved-from optional still counts as holding a value, so it is emptied explicitly.
    sidebar.server_list.reset();
    if (!held) held = ServerList::from_servers(state_servers(app.state()));
    ServerList& list = *held;
    bool rows_changed = app.refresh_server_list(list);

    header_row(app, list, app.sidebar_filters());
    const bool search_focused = search_field(sidebar);
    archive_switch(app, app.sidebar_filters().filter_count, list);
    active_filters_line(app);

    // The controls above may have changed the filters.
    if (app.refresh_server_list(list)) rows_changed = true;
    if (rows_changed) app.request_repaint();
    // Must come before the active row is looked up, because it may rebuild the rows and shift
    // their numbers.
    open_group_of_selection(app, list);

    // Handled before the rows are drawn, so the new selection is used for the active row and for
    // scrolling in this same frame. The moved value is a string of its own, not a reference into
    // the list.
    if (std::optional<std::string> moved =
            move_selection(sidebar, list, app.nav().selected_server_id(), search_focused))
        app.nav().open_for_server(std::move(*moved), Page::Overview);

    const std::optional<std::uint64_t> active_row = active_row_of(app, list);
    if (!active_row) selection_outside_filters(app, list);

    // What remains between the cursor and the strip, less one spacing. In a very low window the
    // difference can be negative, so it is held at zero.
    const float list_height = std::max(0.0f, bottom - ImGui::GetStyle().ItemSpacing.y - ImGui::GetCursorPosY());
    follow_active_row(sidebar, app.nav().selected_server_id(), list_height, rows_changed);

    std::optional<std::string> collapse_request;
    if (ImGui::BeginChild("server-list", ImVec2(0, list_height))) {
        RowsContext context{app, list, active_row, collapse_request};
        sidebar_server_rows(context);
    }
    // ImGui requires EndChild after BeginChild whatever that returned, so it stands outside the
    // condition.
    ImGui::EndChild();
    if (collapse_request) toggle_group(app, list, *collapse_request);

    sidebar.server_list = std::move(held);
    // Stored last, because open_group_of_selection and follow_active_row compare against the
    // selection of the previous frame. A row clicked in this frame is already included, so the
    // next frame does not scroll on its account.
    sidebar.synced_selection = app.nav().selected_server_id();
}

}  // namespace trelvik
