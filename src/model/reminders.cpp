/*
 * Classifies, labels and orders reminders, and gathers them from many servers into the rows of a
 * list. collect_reminder_rows ties the parts together: it works out each reminder's status,
 * applies the status filter and then the search, and finally sorts with reminder_order. Rows and
 * open_reminders hold pointers into the records passed in, so they are valid only while those
 * records stay unchanged and alive.
 */
#include "model/reminders.hpp"

#include <algorithm>

#include "model/json_helpers.hpp"
#include "model/search.hpp"

namespace trelvik {

namespace {

bool is_done(const trelvik::Json& reminder) { return json_flag(reminder, "done"); }

// The member's text, or none when it is missing or not a text.
const std::string* text_member(const trelvik::Json& record, std::string_view name) {
    // The pointer leads into the record itself and distinguishes a missing text (null) from an
    // empty one.
    const trelvik::Json* member = json_member(record, name);
    return member && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

// Dates and titles are compared as unsigned bytes, never as (signed) chars.
std::strong_ordering byte_order(std::string_view a, std::string_view b) {
    const auto as_bytes = [](std::string_view s) {
        return std::basic_string_view<unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    // A text that is the start of another comes first. Bytes above 127 come after ASCII, so
    // "Zebra" sorts before "Äpfel".
    const int c = as_bytes(a).compare(as_bytes(b));
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering optional_text_order(const std::string* a, const std::string* b) {
    if (a && b) return byte_order(*a, *b);
    if (!a && !b) return std::strong_ordering::equal;
    // Exactly one of the two is present here; the missing one comes first.
    return a ? std::strong_ordering::greater : std::strong_ordering::less;
}

}  // namespace

std::string_view reminder_status_label(ReminderStatus status) {
    switch (status) {
        case ReminderStatus::Open: return "Offen";
        case ReminderStatus::Overdue: return "Überfällig";
        case ReminderStatus::Today: return "Heute";
        case ReminderStatus::Upcoming: return "Demnächst";
        case ReminderStatus::Done: return "Erledigt";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

std::string_view reminder_status_filter_label(ReminderStatusFilter filter) {
    switch (filter) {
        case ReminderStatusFilter::All: return "Alle Termine";
        case ReminderStatusFilter::NotDone: return "Offene Termine";
        case ReminderStatusFilter::DueByToday: return "Bis heute fällig";
        case ReminderStatusFilter::Done: return "Erledigte Termine";
    }
    return "";
}

bool status_filter_admits(ReminderStatusFilter filter, ReminderStatus status) {
    switch (filter) {
        case ReminderStatusFilter::All: return true;
        case ReminderStatusFilter::NotDone: return status != ReminderStatus::Done;
        case ReminderStatusFilter::DueByToday:
            // Open reminders have no date to judge by, so this filter leaves them out although
            // NotDone admits them.
            return status == ReminderStatus::Overdue || status == ReminderStatus::Today;
        case ReminderStatusFilter::Done: return status == ReminderStatus::Done;
    }
    return false;
}

ReminderStatus reminder_status(const trelvik::Json& reminder, std::string_view today) {
    if (is_done(reminder)) return ReminderStatus::Done;
    const std::string_view due = json_str_or_empty(reminder, "due");
    // An empty "due" counts as no date. Without this test it would compare as less than any day
    // and read as overdue.
    if (today.empty() || due.empty()) return ReminderStatus::Open;
    // For dates written as JJJJ-MM-TT, byte order is calendar order: "2024-06-09" against
    // "2024-06-10" is less, so the reminder is overdue.
    const std::strong_ordering order = byte_order(due, today);
    if (order < 0) return ReminderStatus::Overdue;
    if (order == 0) return ReminderStatus::Today;
    return ReminderStatus::Upcoming;
}

std::strong_ordering reminder_order(const trelvik::Json& a, const trelvik::Json& b) {
    // false orders before true, which puts the reminders still to be done first.
    if (const auto done = is_done(a) <=> is_done(b); done != 0) return done;
    if (const auto due = optional_text_order(text_member(a, "due"), text_member(b, "due")); due != 0) return due;
    return optional_text_order(text_member(a, "title"), text_member(b, "title"));
}

std::string_view reminder_kind_label(const trelvik::Json& reminder) {
    const std::string_view kind = json_str_or_empty(reminder, "kind");
    if (kind == "rotation") return "Schlüsselrotation";
    if (kind == "access") return "Zugänge prüfen";
    return "Wartung";
}

std::string reminder_repeat_text(const trelvik::Json& reminder) {
    const trelvik::Json* days = json_member(reminder, "repeatDays");
    if (!days || !days->is_number_integer()) return {};
    // is_number_integer holds for signed and unsigned storage alike. Unsigned values are read as
    // such because a number above the signed range would turn negative in the branch below and
    // lose its text.
    if (days->is_number_unsigned()) {
        const auto n = days->get<std::uint64_t>();
        if (n == 1) return "Täglich";
        if (n >= 2) return "Alle " + std::to_string(n) + " Tage";
        return {};
    }
    const auto n = days->get<std::int64_t>();
    if (n == 1) return "Täglich";
    if (n >= 2) return "Alle " + std::to_string(n) + " Tage";
    // Zero and negative numbers mean no repeat and give no text.
    return {};
}

std::vector<const trelvik::Json*> open_reminders(const trelvik::Json& reminders) {
    std::vector<const trelvik::Json*> open;
    if (!reminders.is_array()) return open;
    // The loop variable must stay a reference: the address taken is that of the stored element,
    // not of a copy.
    for (const trelvik::Json& reminder : reminders)
        if (!is_done(reminder)) open.push_back(&reminder);
    return open;
}

std::vector<ReminderRow> collect_reminder_rows(std::span<const trelvik::Json> servers, bool skip_archived,
                                               std::string_view query, ReminderStatusFilter filter,
                                               std::string_view today) {
    const std::vector<std::string> tokens = search_tokens(query);
    std::vector<ReminderRow> rows;
    for (const trelvik::Json& server : servers) {
        if (skip_archived && json_flag(server, "archived")) continue;
        const trelvik::Json* reminders = json_member(server, "reminders");
        if (!reminders || !reminders->is_array()) continue;
        for (const trelvik::Json& reminder : *reminders) {
            const ReminderStatus status = reminder_status(reminder, today);
            // The status filter runs first, so the search text is built only for reminders that
            // can still be listed.
            if (!status_filter_admits(filter, status)) continue;
            // A query without tokens admits every reminder.
            if (!tokens.empty()) {
                const std::string_view due = json_str_or_empty(reminder, "due");
                std::string text;
                for (const std::string_view part :
                     {json_str_or_empty(server, "name"), json_str_or_empty(reminder, "title"),
                      json_str_or_empty(reminder, "owner"), reminder_kind_label(reminder), due}) {
                    text += part;
                    // The space keeps neighbouring fields apart; without it the name "web" and the
                    // title "server" would match the token "webserver".
                    text += ' ';
                }
                // The date is added a second time in the form display_date gives, so either
                // spelling can be searched for.
                text += display_date(due);
                const std::string folded = normalize_search_text(text);
                // Every token must occur, but each may be found in a different field, for example
                // one in the server name and one in the owner.
                const bool matches = std::all_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
                    return folded.find(token) != std::string::npos;
                });
                if (!matches) continue;
            }
            rows.push_back({&server, &reminder, status});
        }
    }
    // The sort is stable, so rows equal in done state, due, title and server name keep the order
    // of `servers` and, within one server, the stored order.
    std::stable_sort(rows.begin(), rows.end(), [](const ReminderRow& a, const ReminderRow& b) {
        if (const auto order = reminder_order(*a.reminder, *b.reminder); order != 0) return order < 0;
        return byte_order(json_str_or_empty(*a.server, "name"), json_str_or_empty(*b.server, "name")) < 0;
    });
    return rows;
}

}  // namespace trelvik
