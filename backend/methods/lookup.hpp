#pragma once
// Finding the records a request names, with the German error when one is gone, and
// handing them out for a change only after the write stamp check.
#include <initializer_list>
#include <string>
#include <string_view>

#include "backend/json.hpp"
#include "backend/service/method_context.hpp"

namespace trelvik::backend::lookup {

// A top-level record of the list ("servers", "keys", "credentials", "templates").
const Json& existing(const MethodContext& ctx, std::string_view list, const Json& id);
// Checks that it exists and is unchanged since the form's base revision, then hands it
// out for changing. `kind` names its revision key ("server", "key", …).
Json& for_change(MethodContext& ctx, std::string_view list, std::string_view kind, const Json& id);

// A record inside a server's list ("notes", "reminders", "repositories").
const Json& nested(const MethodContext& ctx, const Json& server_id, std::string_view list, const Json& id);
Json& nested_for_change(MethodContext& ctx, const Json& server_id, std::string_view list, std::string_view kind,
                        const Json& id);
// Appends a new record `id` to a server's list, which its first record creates, and
// marks it changed. The caller has checked that the server exists.
void add_nested(MethodContext& ctx, const Json& server_id, std::string_view list, std::string_view kind, const Json& id,
                Json record);

// The members of a form's record but those its save or other methods own.
Json members_except(const Json& in, std::initializer_list<std::string_view> owned);
// Saves a server's child record from its checked `fields`. With an "id" in `in`, the
// record of that id (unchanged since the form's base revision) takes every field and
// loses the `optional` members the fields lack; else a new record with a fresh id gets
// the fields and `defaults` for the members it lacks. The caller has checked that the
// server exists.
void save_nested(MethodContext& ctx, const Json& server_id, std::string_view list, std::string_view kind,
                 const Json& in, Json fields, const Json& defaults,
                 std::initializer_list<std::string_view> optional = {});

}  // namespace trelvik::backend::lookup
