// The start page's two lists: up to five servers for quick access and the next
// three open reminders, chosen from the state's servers and kept until the next
// state arrives. Also the texts the page shows for them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json/json.hpp"

#include "model/pages.hpp"

namespace trelvik {

struct HomeLists {
    std::vector<std::uint64_t> quick;                               // indices into servers, at most 5
    std::vector<std::pair<std::uint64_t, std::uint64_t>> upcoming;  // (server, reminder), at most 3
    std::uint64_t active_count = 0;                                 // servers not archived, before the cut
};

HomeLists home_page_lists(std::span<const trelvik::Json> servers);

// Favourites first, then the name naturally, then the host by bytes.
bool home_favorites_order(std::span<const trelvik::Json> servers, std::uint64_t a, std::uint64_t b);
// Reminders with a due date first, then reminder order, then the server names by bytes.
bool home_reminders_order(std::span<const trelvik::Json> servers, std::pair<std::uint64_t, std::uint64_t> a,
                          std::pair<std::uint64_t, std::uint64_t> b);

// "1 aktiver Server", "{} aktive Server"; empty for none.
std::string active_servers_line(std::uint64_t count);

// The date line of a reminder: "Überfällig seit {}", "Heute, {}", the shown date,
// or "Ohne Datum" without a due date.
std::string reminder_date_text(const trelvik::Json& reminder, std::string_view today);

// What the page does after drawing, at most one a frame.
struct HomeAction {
    enum Kind : std::uint8_t { None, SearchServers, AddServer, OpenServer, AllReminders };
    Kind kind = None;
    std::uint64_t server = 0;  // OpenServer
    Page page = Page::Overview;
};

}  // namespace trelvik
