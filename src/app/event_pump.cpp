// Applying what the backend answered: filters, failures and the generic success.
// What each method's reply does is its entry in the method table (reply_table.cpp).
#include "app/app.hpp"
#include "app/reply_handlers.hpp"
#include "app/reply_table.hpp"
#include "model/json_helpers.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "link/wire.hpp"

namespace trelvik {

bool contains_app_locked(std::string_view text) { return text.find("APP_LOCKED") != std::string_view::npos; }

void follow_up(App& app, std::string_view method) { app.dispatch_request(method, trelvik::Json::object()); }

std::optional<std::uint64_t> number_member(const trelvik::Json& result, std::string_view name) {
    const trelvik::Json& value = json_member_or_null(result, name);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

std::string pretty_json(const trelvik::Json& value) {
    try {
        return value.dump(2);
    } catch (const trelvik::Json::exception&) {
        return {};  // invalid UTF-8 inside a text
    }
}

// The text is swapped out, not copied, and the result keeps an empty string. The wipe after the
// event therefore does not reach it; from here on it belongs to the caller.
std::string take_text(trelvik::Json& result) {
    if (!result.is_string()) return {};
    std::string text;
    text.swap(result.get_ref<std::string&>());
    return text;
}

namespace {

void generic_success(App& app, const ReplyContext& context, std::string message) {
    // Only the form that sent the request closes; one opened since then stays.
    if (context.answers_form) app.dialogs.close_form();
    app.error_message.clear();
    app.info_message = std::move(message);
    follow_up(app, "snapshot");
    follow_up(app, "status");
}

}  // namespace

void store_changed(App& app, BackendEvent&, const ReplyContext& context) {
    generic_success(app, context, "Änderung erfolgreich gespeichert.");
}

void file_written(App& app, BackendEvent&, const ReplyContext& context) {
    generic_success(app, context, "Datei erfolgreich geschrieben und abgeschlossen.");
}

void import_applied(App& app, BackendEvent& event, const ReplyContext& context) {
    const std::uint64_t added = number_member(event.result, "added").value_or(0);
    const std::uint64_t replaced = number_member(event.result, "replaced").value_or(0);
    const std::uint64_t skipped = number_member(event.result, "skipped").value_or(0);
    // Replaced servers are counted within "added", so they need no place in this test. A result
    // without these counts reads as zeros and gets the package message.
    if (added + skipped == 0) return generic_success(app, context, "Paketimport abgeschlossen.");
    generic_success(app, context,
                    "Serverimport abgeschlossen. " + std::to_string(added > replaced ? added - replaced : 0) +
                        " hinzugefügt, " + std::to_string(replaced) + " ersetzt, " + std::to_string(skipped) +
                        " übersprungen.");
}

void nothing_to_do(App&, BackendEvent&, const ReplyContext&) {}

ErrorStep ignore_error(App&, const BackendEvent&, const ReplyContext&) { return ErrorStep::Done; }

void App::drain_backend_events() {
    if (conn.bridge) {
        std::vector<BackendEvent> events = conn.bridge->drain_events();
        for (auto& event : events) {
            apply_event(event);
            // Replies may carry secrets; nothing of them outlives the batch.
            secure::wipe_json(event.result);
            secure::wipe(event.error);
        }
    }
    // Runs on every call, with or without a backend or events, so secrets expire on time alone.
    secrets.expire(now());
}

void App::apply_event(BackendEvent& event) {
    // This comes before answered: a reply from an earlier generation must not release a request of
    // the same method that is under way now. Notifications pass whatever their generation.
    if (event.route.generation != conn.generation && !is_notification(event.method)) return;
    conn.answered(event.method);

    const ReplyEntry* entry = find_reply(event.method);
    // A dropped reply has already released its method, so the next request of that method can go
    // out.
    if (entry != nullptr && entry->drops != nullptr && entry->drops(*this, event)) return;
    // Records the reader found in the texts of the state shown are left for here. A new
    // state, which its handler installs in place of the state shown, takes them from that
    // state: nothing of them is copied. Any other reply has them read from its own text.
    if (event.ok && event.texts && event.texts->unfilled > 0) {
        const bool replaces_state = entry != nullptr && entry->carries_state;
        wire::fill_taken_records(event.result, *event.texts, replaces_state ? &state_ : nullptr,
                                 replaces_state ? state_texts_.get() : nullptr);
    }

    // Taken before any handler runs, because a handler may close the form or open another. An
    // event without a request id never answers a form.
    ReplyContext context;
    context.form_open = dialogs.form.has_value();
    context.answers_form = context.form_open && event.route.request_id && *event.route.request_id == dialogs.form->id;
    context.request_id = event.route.request_id;

    if (!event.ok) apply_error(event, entry, context);
    else if (entry != nullptr) entry->on_success(*this, event, context);
    else store_changed(*this, event, context);
}

void App::apply_error(const BackendEvent& event, const ReplyEntry* entry, const ReplyContext& context) {
    // A method without an entry gets the default handling.
    const ErrorHandling handling = entry != nullptr ? entry->on_error : ErrorHandling{};
    // Done ends the matter here: with ignore_error nothing is refreshed or locked and the error
    // line stays as it was.
    if (handling.first != nullptr && handling.first(*this, event, context) == ErrorStep::Done) return;
    if (handling.refresh) {
        follow_up(*this, "snapshot");
        follow_up(*this, "status");
    }
    const std::string& text = event.error;
    if (contains_app_locked(text) || handling.locks) enter_locked();

    // Written after the locking step, so this text stands whatever that step did to the line. It
    // is a copy, as the event's own text is wiped after the batch's handler returns.
    error_message = text;
    // Runs once the line is set and so can still change it; the form below gets the backend's text
    // all the same.
    if (handling.last != nullptr) handling.last(*this);
    // The form is looked for again, since the steps above may have closed it after the context was
    // taken.
    if (context.answers_form && dialogs.form.has_value()) {
        dialogs.form->error = text;
        // Counts up even when the same text comes twice, which the text alone would not show.
        ++dialogs.form->error_count;
    }
}

}  // namespace trelvik
