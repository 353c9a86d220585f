// What the application does with each method of the backend: the wire's method
// list (lib/wire/method_list.hpp: name, read or write, answered while locked) extended
// method by method with the reply handler, the error handling, whether the reply
// carries a state to prepare on the link's thread, which replies are dropped before
// any handler runs, and what a form of the method needs. A new method needs its reply
// in reply_table.cpp (replies::<identifier>, which the compiler asks for) and, where
// none serves, its reply handler in the file of its group (*_replies.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/json/json.hpp"

#include "link/backend_link.hpp"
#include "model/import_preview.hpp"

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
    // The submit button's text, where the verb of the method's name does not give it.
    const char* submit_label = nullptr;
    // The submit button's text while the form asks for no confirmation yet: its first
    // step only shows what the second would do.
    const char* unconfirmed_submit_label = nullptr;
    // The form offers the repositories of its chosen server (repository_options.hpp),
    // with this text for none.
    const char* no_repository_label = nullptr;
    // The toggle that shows the form's further fields.
    const char* advanced_label = "Zugang und weitere Angaben";
    // A form that assigns a key (not one that removes an assignment) shows the key's
    // summary before its notice, and is confirmed only for the key it showed.
    bool shows_key_summary = false;
};

struct MethodReply {
    SuccessHandler on_success;
    ErrorHandling on_error = {};
    // A successful result is the new workspace state: the link prepares its server
    // list on the reader thread (state_preparation.hpp).
    bool carries_state = false;
    EventFilter drops = nullptr;
    FormTraits form = {};
    // The result is a preview the preview dialog shows as this kind.
    std::optional<PreviewKind> preview = std::nullopt;
};

struct ReplyEntry : MethodReply {
    std::string_view name;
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
// How the preview dialog shows the result of this method; none for a method whose
// result is no preview.
std::optional<PreviewKind> preview_kind(std::string_view method);

}  // namespace trelvik
