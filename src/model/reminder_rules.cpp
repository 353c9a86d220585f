/*
 * Judges reminders by their "done" and "due" members and picks and shortens the note to show.
 * Dates are never parsed: they are compared as text, which matches calendar order as long as they
 * are written year first with padded months and days. The results are copies or an index, so they
 * do not point into the records.
 */
#include "model/reminder_rules.hpp"

#include <algorithm>

#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

// A "done" that is missing or not a boolean, such as the text "true", counts as not done.
bool is_done(const nlohmann::json& reminder) {
    const nlohmann::json* done = json_member(reminder, "done");
    return done && done->is_boolean() && done->get<bool>();
}

// A missing (or mistyped) text sorts before every present one.
int optional_text_order(const nlohmann::json& a, const nlohmann::json& b, std::string_view key) {
    const nlohmann::json* x = json_member(a, key);
    const nlohmann::json* y = json_member(b, key);
    const bool has_x = x && x->is_string(), has_y = y && y->is_string();
    // Exactly one text is present here, and the side that has it sorts later.
    if (has_x != has_y) return has_x ? 1 : -1;
    if (!has_x) return 0;
    const int c = x->get_ref<const std::string&>().compare(y->get_ref<const std::string&>());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Bytes of the UTF-8 character starting at `at` (1 for a stray byte).
std::size_t character_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t n = 1;
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    // A character cut off at the end of the text is shortened to the bytes left, so the caller
    // never steps past the end.
    return std::min(n, text.size() - at);
}

}  // namespace

ReminderStatus reminder_status(const nlohmann::json& reminder, std::string_view today) {
    if (is_done(reminder)) return ReminderStatus::Done;
    const nlohmann::json* due = json_member(reminder, "due");
    if (!due || !due->is_string() || today.empty()) return ReminderStatus::Open;
    const int c = std::string_view(due->get_ref<const std::string&>()).compare(today);
    if (c < 0) return ReminderStatus::Overdue;
    if (c == 0) return ReminderStatus::Today;
    return ReminderStatus::Upcoming;
}

int reminder_order(const nlohmann::json& a, const nlohmann::json& b) {
    const bool done_a = is_done(a), done_b = is_done(b);
    if (done_a != done_b) return done_a ? 1 : -1;
    // Any nonzero result decides; the title is compared only when the due texts are equal or both
    // missing.
    if (const int c = optional_text_order(a, b, "due")) return c;
    return optional_text_order(a, b, "title");
}

std::vector<nlohmann::json> open_reminders(const nlohmann::json& reminders) {
    std::vector<nlohmann::json> out;
    if (!reminders.is_array()) return out;
    for (const nlohmann::json& reminder : reminders)
        if (!is_done(reminder)) out.push_back(reminder);
    return out;
}

std::optional<std::size_t> newest_note(const nlohmann::json& server) {
    const nlohmann::json* notes = json_member(server, "notes");
    if (!notes || !notes->is_array()) return std::nullopt;
    std::optional<std::size_t> best;
    std::string_view best_date;
    for (std::size_t i = 0; i < notes->size(); ++i) {
        const nlohmann::json& note = (*notes)[i];
        const nlohmann::json* archived = json_member(note, "archived");
        if (archived && archived->is_boolean() && archived->get<bool>()) continue;
        const std::string_view date = json_str_or_empty(note, "date");
        // The >= lets a later note replace an earlier one of the same date: for 2024-05-01,
        // 2024-06-01, 2024-06-01 the result is index 2.
        if (!best || date >= best_date) {
            best = i;
            best_date = date;
        }
    }
    return best;
}

std::string note_preview(std::string_view text) {
    std::size_t end = 0;
    std::size_t characters = 0;
    int breaks = 0;
    while (end < text.size() && characters < 300) {
        // The third line break is left out of the preview: a, b, c and d on four lines give the
        // first three, 5 bytes. The first two breaks count towards the 300 characters.
        if (text[end] == '\n' && ++breaks == 3) break;
        // Moves by whole characters so that the cut never splits one; 300 times "ü" gives 600
        // bytes.
        end += character_length(text, end);
        ++characters;
    }
    return std::string(text.substr(0, end));
}

}  // namespace trelvik
