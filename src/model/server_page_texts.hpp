// What the selected server's header and first tabs say and offer, apart from
// drawing: the section switcher's groups, the header's layout at a width, the
// action labels, the facts and counts of the overview, the VNC line of the
// connections tab, and the forms of the "Mehr" menu.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json/json.hpp"

#include "model/forms.hpp"
#include "model/pages.hpp"

namespace trelvik {

inline constexpr std::array<Page, 5> kPrimarySections{Page::Overview, Page::Connections, Page::Credentials, Page::Keys,
                                                      Page::Documentation};
inline constexpr std::array<Page, 4> kMoreSections{Page::Git, Page::Maintenance, Page::AiGrants, Page::History};

// The section the switcher marks: the console and viewer count as "Verbindungen".
Page highlighted_section(Page page);
// The "more" menu button's text: the marked section when it is one of the more
// sections, else "Weitere Bereiche".
std::string_view more_sections_label(Page page);

struct HeaderLayout {
    bool narrow = false;        // below 670: "Mehr" holds "Bearbeiten", the switcher is a combo box
    bool side_by_side = false;  // 920 and more: card and actions in one row
};
HeaderLayout header_layout(float width);

// The SSH action's label: the running session's, else by readiness (0..3).
std::string_view ssh_action_label(bool connected_here, std::uint8_t readiness);
// "Zu Favoriten hinzufügen" or "Aus Favoriten entfernen".
std::string_view favorite_label(const trelvik::Json& server);
// "Archivieren" or "Wiederherstellen".
std::string_view archive_label(const trelvik::Json& server);
bool is_archived(const trelvik::Json& server);

// (label, value) of the facts that have a value, in the overview's order.
std::vector<std::pair<std::string, std::string>> server_fact_rows(const trelvik::Json& server);

// "Keine gespeicherten Zugänge", "1 gespeicherter Zugang", "{} gespeicherte Zugänge".
std::string credential_count_text(std::size_t count);
// The state's credentials whose "serverId" equals the server's "id".
std::vector<trelvik::Json> server_credentials(const trelvik::Json& state, const trelvik::Json& server);

// "VNC: host:port · SSH-Tunnel|Direkt", or the hint for a server without profile.
std::string vnc_profile_line(const trelvik::Json& server);

// The confirmation form that archives or restores the server.
Form archive_server_form(const trelvik::Json& server);
// The form that saves the server as a template.
Form save_template_form(const trelvik::Json& server);

}  // namespace trelvik
