#pragma once
// The tools an AI client sees, by scope, and what they do with the store's document:
// "diagnostics" reads the granted server's facts, notes and reminders; "git" its
// repositories; "write" proposes changes to it; "catalog" reads every server's facts
// and notes and proposes imports. What a tool returns is copied member by member from
// a fixed list, so credentials, private keys, attachment contents and settings can
// never reach a client, whatever else a record holds.
#include <string>
#include <string_view>

#include "backend/broker/broker.hpp"
#include "backend/json.hpp"

namespace trelvik::backend {
class MethodContext;
}

namespace trelvik::backend::tools {

// tools/list of a grant.
Json definitions(const Grant& grant);
// A listed tool that proposes a change (it waits for the user) rather than reading.
bool proposes(std::string_view name);

// Throws MethodError with a German text for bad arguments or a server that is gone.
Json read(const Json& doc, const Grant& grant, std::string_view name, const Json& arguments);
// The change with its preview; nothing is changed yet. Throws MethodError.
Proposal propose(const Json& doc, const Grant& grant, std::string_view name, const Json& arguments);
// Applies an approved change. Throws MethodError when a server it changes was changed
// since it was proposed (the user saw another "before") or is gone.
void apply(MethodContext& ctx, const Json& change, std::string_view client_label);

}  // namespace trelvik::backend::tools
