// What the application does with each method of the backend: the wire's method
// table (lib/wire/methods.hpp: name, read or write, answered while locked) extended
// row by row with the reply handler, the error handling, whether the reply carries a
// state to prepare on the link's thread, which replies are dropped before any
// handler runs, and what a form of the method needs. Adding a method means one entry
// here (reply_table.cpp, in the wire's order, which the compiler checks) and its
// handler in the file of its group (*_replies.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/json/json.hpp"

#include "link/backend_link.hpp"

namespace trelvik {

struct App;

// What the event pump decides about one event before any handler runs.
struct ReplyContext {
    bool form_open = false;     // a form was open when the event was taken up
    bool answers_form = false;  // and the event's client request id is its id
    std::optional<std::uint64_t> request_id;
};

using SuccessHandler = void (*)(App& app, BackendEvent& event, const ReplyContext& context);

enum class ErrorStep { Continue, Done };
// Runs before the common error steps; Done: the error is handled, nothing common follows.
using ErrorHandler = ErrorStep (*)(App& app, const BackendEvent& event, const ReplyContext& context);
// Runs after the error line shows the error.
using ErrorFollowUp = void (*)(App& app);
// True: the event is dropped before any handler runs.
using EventFilter = bool (*)(const App& app, const BackendEvent& event);

struct ErrorHandling {
    ErrorHandler first = nullptr;
    bool refresh = false;  // "snapshot" and "status" follow: the store may have moved on
    bool locks = false;    // the application locks, whatever the text says
    ErrorFollowUp last = nullptr;
};

// What a form that sends the method needs beyond its fields.
struct FormTraits {
    // A team step is checked by the shared store itself: its form asks for no edit lease.
    bool without_lease = false;
    // The form asks for the new passphrase twice.
    bool repeats_new_password = false;
    // The form sends only the invitation code that was last checked.
    bool needs_checked_invitation = false;
    // Turns the form's payload into the request's parameters.
    void (*to_request)(trelvik::Json& params) = nullptr;
};

struct ReplyEntry {
    std::string_view name;
    SuccessHandler on_success;
    ErrorHandling on_error = {};
    // A successful result is the new workspace state: the link prepares its server
    // list on the reader thread (state_preparation.hpp).
    bool carries_state = false;
    EventFilter drops = nullptr;
    FormTraits form = {};
};

// One entry for each method of the wire's table.
std::span<const ReplyEntry> method_replies();
// The backend's notifications: they answer no request and pass every generation.
std::span<const ReplyEntry> notification_replies();

// The entry of a method or notification; nullptr for a name neither has.
const ReplyEntry* find_reply(std::string_view name);
// What a form that sends this method needs; none for a name the table does not have.
const FormTraits& form_traits(std::string_view method);
bool is_notification(std::string_view name);

}  // namespace trelvik
