/*
 * Turns the user's steps through a comparison into requests and keeps the offsets needed to find
 * the way. Opening the reader replaces it whole and asks for offset 0. Each value request puts it
 * into Waiting, and steps on or back are taken only in Showing, so a click during a request is
 * ignored.
 */
#include "app/comparison_reader.hpp"

#include "app/app.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void request_comparison_page(App& app, const ComparisonList& list, std::uint64_t offset) {
    if (!app.team.comparison.comparison) return;
    trelvik::Json& comparison = *app.team.comparison.comparison;
    app.dispatch_request("team-comparison-page", comparison_page_params(comparison, list, offset));
    // Stored at once, without waiting for the reply, and under this list's own key.
    if (comparison.is_object()) comparison[std::string(list.offset_key)] = offset;
}

void open_comparison_reader(App& app, const std::string& kind, const trelvik::Json& record, const std::string& side) {
    ValueReader reader;
    // Set to Showing because request_comparison_value turns away a Closed reader; that call
    // changes it to Waiting straight away.
    reader.state = ReaderState::Showing;
    reader.kind = kind;
    reader.key = json_string(record, "key");
    reader.side = side;
    reader.label = comparison_reader_label(record);
    reader.hidden = json_flag(record, "hidden");
    app.team.comparison.reader = std::move(reader);
    request_comparison_value(app, 0);
}

void request_comparison_value(App& app, std::uint64_t offset) {
    ValueReader& reader = app.team.comparison.reader;
    if (reader.state == ReaderState::Closed) return;
    reader.state = ReaderState::Waiting;
    reader.offset = offset;
    const trelvik::Json id = app.team.comparison.comparison
                                 ? json_member_or_null(*app.team.comparison.comparison, "comparisonId")
                                 : trelvik::Json();
    app.dispatch_request(
        "team-comparison-value",
        {{"comparisonId", id}, {"kind", reader.kind}, {"key", reader.key}, {"side", reader.side}, {"offset", offset}});
}

void read_next_section(App& app) {
    ValueReader& reader = app.team.comparison.reader;
    if (reader.state != ReaderState::Showing) return;
    const std::optional<std::uint64_t> next = unsigned_member(reader.section, "nextOffset");
    if (!next) return;
    // With sections starting at 0, 500 and 900, two steps on leave 0 and 500 here; a step back
    // then takes off 500 and asks for it.
    reader.history.push_back(unsigned_member(reader.section, "offset").value_or(0));
    request_comparison_value(app, *next);
}

void read_previous_section(App& app) {
    ValueReader& reader = app.team.comparison.reader;
    if (reader.state != ReaderState::Showing || reader.history.empty()) return;
    const std::uint64_t offset = reader.history.back();
    // Taken off before the request, so the history holds only offsets before the section asked
    // for.
    reader.history.pop_back();
    request_comparison_value(app, offset);
}

void close_comparison(App& app) {
    app.team.comparison.comparison.reset();
    app.team.comparison.choices.clear();
    app.team.comparison.reader = ValueReader{};
}

}  // namespace trelvik
