// The server directory of a new state, built on the link's reader thread while
// the reply is still on its way to the UI thread, so that the frame that installs
// the state does not build it.
#pragma once

#include <any>
#include <cstddef>
#include <optional>
#include <string_view>

#include "lib/json/json.hpp"

#include "link/backend_link.hpp"
#include "model/server_list.hpp"

namespace trelvik {

// The list and the exact "servers" node it was built from. That node lives inside
// the reply's result and travels with it, so the App can tell its own state's list
// from any other: it installs the list only when its state holds that very node.
struct PreparedServerList {
    const trelvik::Json* servers = nullptr;
    std::size_t count = 0;
    ServerList list;
};

// The link's preparation hook: a PreparedServerList for the result of a reply
// that carries the state (its entry in reply_table.cpp says so) and whose "servers"
// is an array, else nothing. Nothing either while records of the result are still to be
// filled from the state shown: its list is then built where they are filled.
std::any prepare_state_reply(std::string_view method, const trelvik::Json& result, const ReplyOrigin& origin = {});

// The list of `state`, read with `texts`, taking over from `before` (the list of the state
// it replaces) the entries of the servers that came over from that state; none when no
// server did (the list is then built when a page needs it).
std::optional<ServerList> list_taking_over(const trelvik::Json& state, const RecordTexts& texts, ServerList& before);

// The list prepared for `state`, when `prepared` holds one built from that state's
// own "servers" node.
std::optional<ServerList> prepared_list_for(std::any& prepared, const trelvik::Json& state);

}  // namespace trelvik
