/*
 * Words the sidebar's counts, filters and empty states, and moves the selection by keyboard.
 * select_by_key turns the current server id into a row, lets selection_target choose the next one
 * and maps that row back to an id. Rows can be of other kinds than servers, so moves step over
 * those.
 */
#include "model/sidebar_state.hpp"

#include <vector>

namespace trelvik {

// The subtraction is unsigned and relies on archived_count never exceeding the number of entries.
std::uint64_t mode_count(const ServerList& list, bool archive_view) {
    return archive_view ? list.archived_count : list.entries.size() - list.archived_count;
}

// The noun follows `mode`, not `visible`: "3 von 12 Servern", but "0 von 1 Server".
std::string server_count_line(bool filters_active, std::uint64_t visible, std::uint64_t mode, bool archive_view) {
    if (filters_active)
        return std::to_string(visible) + " von " + std::to_string(mode) + (mode == 1 ? " Server" : " Servern");
    if (archive_view) return mode == 1 ? "1 archivierter Server" : std::to_string(mode) + " archivierte Server";
    return mode == 1 ? "1 aktiver Server" : std::to_string(mode) + " aktive Server";
}

std::string collection_display_name(std::string_view name) {
    return name.empty() ? std::string("Ohne Sammlung") : std::string(name);
}

std::string active_filter_text(bool favorites_only, const std::optional<std::string>& collection,
                               std::string_view environment) {
    std::string text;
    auto add = [&text](const std::string& part) {
        if (!text.empty()) text += " · ";
        text += part;
    };
    if (favorites_only) add("Favoriten");
    // An empty collection name is a filter too and reads "Sammlung Ohne Sammlung"; only nullopt
    // means no collection filter.
    if (collection) add("Sammlung " + collection_display_name(*collection));
    if (!environment.empty()) add("Umgebung " + std::string(environment));
    return text;
}

std::string empty_list_text(const ServerList& list, bool archive_view) {
    if (list.entries.empty()) return "Dieser Bestand enthält noch keine Server.";
    // Servers exist in this mode, so the filters or the search must have hidden them.
    if (mode_count(list, archive_view) > 0) return "Keine Server passen zur aktuellen Auswahl.";
    return archive_view ? "Das Archiv ist leer." : "Alle Server sind archiviert.";
}

// `current` must be a valid index into list.rows. Enter keeps a current server or takes the first;
// Down and Up stay put when no server lies further on.
std::optional<std::uint64_t> selection_target(const ServerList& list, std::optional<std::uint64_t> current,
                                              SelectionKey key) {
    const std::vector<ServerRow>& rows = list.rows;
    auto is_server = [&rows](std::uint64_t i) { return rows[i].kind == ServerRowKind::Server; };
    std::optional<std::uint64_t> found;
    switch (key) {
        case SelectionKey::Enter:
            if (current && is_server(*current)) return current;
            for (std::uint64_t i = 0; i < rows.size(); ++i)
                if (is_server(i)) return i;
            return std::nullopt;
        case SelectionKey::Down:
            for (std::uint64_t i = current ? *current + 1 : 0; i < rows.size(); ++i) {
                if (is_server(i)) {
                    found = i;
                    break;
                }
            }
            break;
        case SelectionKey::Up:
            // The test comes before the decrement, which keeps the unsigned index from wrapping in
            // the body: from row 3 it visits 2, 1, 0, and without a current row it starts at the
            // last one.
            for (std::uint64_t i = current ? *current : rows.size(); i-- > 0;) {
                if (is_server(i)) {
                    found = i;
                    break;
                }
            }
            break;
    }
    if (found) return found;
    if (!current || !is_server(*current)) return std::nullopt;
    return current;
}

std::optional<std::string> select_by_key(SidebarState& sidebar, const ServerList& list,
                                         const std::string& selected_server_id, bool row_focused, bool search_focused,
                                         SelectionKey key) {
    // row_focused may be true only while focused_row holds a value, as it is dereferenced
    // unchecked.
    const std::string& current_id = row_focused ? sidebar.focused_row->second : selected_server_id;
    std::optional<std::uint64_t> current;
    // An id without a row leaves `current` empty, so Down starts at the top and Up at the bottom.
    if (const auto found = list.row_of_server.find(current_id); found != list.row_of_server.end())
        current = found->second;
    const std::optional<std::uint64_t> target = selection_target(list, current, key);
    if (!target) return std::nullopt;
    // Arrow keys pressed in the search field leave the focus there, so typing can go on; Enter
    // moves it to the row.
    sidebar.focus_active_row = key == SelectionKey::Enter || !search_focused;
    sidebar.scroll_to_active = true;
    return list.entries[list.rows[*target].entry].id;
}

}  // namespace trelvik
