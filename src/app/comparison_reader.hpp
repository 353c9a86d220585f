// Moving through an open comparison: its pages, the full-value reader of one
// side of a record, and closing it.
#pragma once

#include <cstdint>
#include <string>

#include "lib/json/json.hpp"

#include "model/comparison_model.hpp"

namespace trelvik {

struct App;

// Asks for the page of `list` at `offset`; the other list keeps its offset.
void request_comparison_page(App& app, const ComparisonList& list, std::uint64_t offset);

// Opens the reader on one side of a record ("entry" or "conflict") and asks for
// its first section; a reader already open is dropped.
void open_comparison_reader(App& app, const std::string& kind, const trelvik::Json& record, const std::string& side);
// Asks for the section at `offset` of the value the reader shows.
void request_comparison_value(App& app, std::uint64_t offset);
// The reader's footer: the following section (the current offset goes onto
// the history) and the one before (taken off the history).
void read_next_section(App& app);
void read_previous_section(App& app);

// "Zurück zu Arbeitsbereichen": comparison, choices and reader are gone.
void close_comparison(App& app);

}  // namespace trelvik
