// The pure side of a shared store's three-way comparison: labels of collections,
// fields and sides, the text a value cell shows, the two paged lists and their
// page bar, the decision count, the choice chunks and the reader's section
// controls. The comparison stays the backend's JSON record; everything here
// reads it by key and never fails on a missing or mistyped member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

inline constexpr std::size_t kEntryPageSize = 24;
inline constexpr std::size_t kConflictPageSize = 16;
inline constexpr std::size_t kChoiceChunkSize = 100;
inline constexpr std::size_t kValueTextLimit = 2400;  // characters shown in a cell

// "keys" → "Schlüssel", "servers" → "Server", … any other → "Eintrag".
std::string_view collection_label(std::string_view collection);
// The German name of a field path ("vnc.port" → "VNC-Port", "notes[3].text" →
// "Notiztext"); an unknown path is shown as it is.
std::string comparison_field_label(std::string_view path);
// "before" → "Vorher", "mine" → "Mein Entwurf", "theirs" → "Gemeinsamer Stand".
std::string_view comparison_side_label(std::string_view side);
// The three sides in the order they are shown.
inline constexpr std::string_view kComparisonSides[] = {"before", "mine", "theirs"};

// One side's value as a cell shows it: a text unchanged, null or absent as
// "Nicht vorhanden", anything else as JSON indented by two; cut after 2400
// characters with "\n… Anzeige gekürzt".
std::string comparison_value_text(const trelvik::Json* value);

// A member as an unsigned integer (a non-negative integer of either JSON kind).
std::optional<std::uint64_t> unsigned_member(const trelvik::Json& record, std::string_view name);

// The comparison's conflictsTotal, else the length of its conflicts.
std::uint64_t conflicts_total(const trelvik::Json& comparison);

// The list the comparison view shows and its page bar.
struct ComparisonList {
    bool entries = false;         // "entries", else "conflicts"
    std::string_view array_key;   // "entries" / "conflicts"
    std::string_view offset_key;  // "entryOffset" / "conflictOffset"
    std::string_view label;       // "Geänderte Einträge" / "Widersprüche"
    std::size_t page_size = 0;
    std::uint64_t shown = 0, total = 0, offset = 0;

    bool pager_shown() const { return total > page_size; }
    // "{label}: {offset+1}–{offset+shown} von {total}"
    std::string pager_text() const;
    bool has_previous() const { return offset != 0; }
    bool has_next() const { return offset + shown < total; }
    std::uint64_t previous_offset() const { return offset > page_size ? offset - page_size : 0; }
    std::uint64_t next_offset() const { return offset + shown; }
};
// Entries while `show_entries` holds or there are no conflicts, else the conflicts.
ComparisonList comparison_list(const trelvik::Json& comparison, bool show_entries);

// The "team-comparison-page" params that move `list` to `offset`; the other list
// keeps its offset.
trelvik::Json comparison_page_params(const trelvik::Json& comparison, const ComparisonList& list, std::uint64_t offset);

// Choices that are exactly "mine" or "theirs".
std::size_t decided_count(const std::map<std::string, std::string>& choices);
// The role and connection allow resolving: not a reader, not revoked.
bool can_resolve(const trelvik::Json& context);

// The "team-comparison-choices" params: every choice, empty ones too, in
// ascending key order, 100 a request.
std::vector<trelvik::Json> choice_chunks(const trelvik::Json& comparison_id,
                                         const std::map<std::string, std::string>& choices);
// The single "team-resolve" of a comparison without an id.
trelvik::Json resolve_params_without_id(const trelvik::Json& comparison,
                                        const std::map<std::string, std::string>& choices);

// The reader's title line: "{collection} · {title}" and " · {field}" when named.
std::string comparison_reader_label(const trelvik::Json& record);
// A section has a following one: nextOffset and totalLength both unsigned and
// nextOffset below totalLength.
bool section_has_next(const trelvik::Json& section);

}  // namespace trelvik
