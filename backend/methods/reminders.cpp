// Maintenance reminders of a server.
#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/records/dates.hpp"
#include "backend/records/records.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace handlers {

Json save_reminder(MethodContext& ctx, const Json& args) {
    const Json& server_id = params::any(args, "serverId");
    const Json& in = params::object(args, "reminder");
    // "done" belongs to complete_reminder: an edit keeps the stored value whatever the form sent,
    // and a new reminder gets false from the defaults below.
    Json fields = lookup::members_except(in, {"id", "done"});
    fields["title"] = to_text(params::nonblank(in, "title", "einen Titel"));
    fields["kind"] = to_text(params::one_of(in, "kind", {"maintenance", "access", "rotation"}));
    fields["owner"] = to_text(params::text_or_empty(in, "owner"));
    // A missing interval is stored as 0, which complete_reminder treats as one-off. The upper
    // bound also keeps the value well inside the int it is cast to there.
    fields["repeatDays"] =
        member(in, "repeatDays") ? params::integer(in, "repeatDays", 0, 3650, "Wiederholung in Tagen") : 0;
    auto due = params::text_or_empty(in, "due");
    if (due.empty()) {
        // Clearing the date takes two steps: the empty text is dropped from the fields here, and
        // naming "due" as optional in save_nested removes the date an existing record still holds.
        fields.erase("due");
    } else {
        if (!is_calendar_date(due))
            throw MethodError("Bitte das Fälligkeitsdatum als JJJJ-MM-TT eingeben, z. B. 2025-03-31.");
        fields["due"] = to_text(due);
    }
    lookup::existing(ctx, "servers", server_id);

    lookup::save_nested(ctx, server_id, "reminders", "reminder", in, std::move(fields), {{"done", false}}, {"due"});
    return nullptr;
}

// A one-off reminder is done; a repeating one moves on by its interval from its due
// date (from today when it has none) and stays open.
Json complete_reminder(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    Json& reminder = lookup::nested_for_change(ctx, params::any(args, "serverId"), "reminders", "reminder", id);
    if (is_true(reminder, "done")) throw MethodError("Dieser Termin ist bereits erledigt.");
    auto repeat = integer_member(reminder, "repeatDays").value_or(0);
    if (repeat > 0) {
        std::string from(text_member(reminder, "due").value_or(""));
        if (!is_calendar_date(from)) from = ctx.today();
        // A due date of 2025-03-31 with an interval of 30 gives 2025-04-30. Counting starts at the
        // due date, so completing a long overdue reminder can yield a next date that is also past.
        auto next = add_days(from, static_cast<int>(repeat));
        // This is checked before the record's members are assigned, so the refusal leaves both
        // "due" and "done" as they were.
        if (!next)
            throw MethodError(
                "Der nächste Termin läge nach dem 31.12.9999 und kann nicht gespeichert werden. Bitte "
                "Fälligkeitsdatum oder Wiederholung des Termins ändern.");
        reminder["due"] = to_text(*next);
        reminder["done"] = false;
    } else {
        reminder["done"] = true;
    }
    ctx.touch(record_key("reminder", id));
    return nullptr;
}

Json delete_reminder(MethodContext& ctx, const Json& args) {
    const Json& server_id = params::any(args, "serverId");
    const Json& id = params::any(args, "id");
    params::require_confirmed(args);
    // Called for its checks, that the reminder exists and is unchanged since the form was opened;
    // the returned record is not needed, because the next step erases it from the server's list.
    lookup::nested_for_change(ctx, server_id, "reminders", "reminder", id);
    erase_record(ctx.change_record("servers", server_id)["reminders"], id);
    ctx.touch(record_key("reminder", id));
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
