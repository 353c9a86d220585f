#pragma once
// The three-way comparison of a shared store's documents: before (the last revision
// both sides shared), mine (the local draft) and theirs (the service's current
// revision), field by field, and the merge of the decisions. Pure.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/json.hpp"

namespace trelvik::backend::team {

struct Change {
    std::string key;         // unique; the choices name it
    std::string collection;  // "servers", "keys", "credentials", "templates", "privateKeys", "attachments", …
    std::string title;
    std::string field;    // "host", "vnc.port", "notes[3]"; "" for a whole record
    bool hidden = false;  // secret content: its values are never shown
    std::optional<Json> before, mine, theirs;
    bool conflict() const;
};

// Every field that differs between the three, in document order.
std::vector<Change> compare_documents(const Json& before, const Json& mine, const Json& theirs);

// The merged document: theirs, with every field that only mine changed taken from
// mine, and every conflict decided by choices ("mine" or "theirs"). Throws
// std::invalid_argument naming nothing secret when a conflict is undecided.
Json merge_documents(const Json& before, const Json& mine, const Json& theirs,
                     const std::map<std::string, std::string>& choices);

// How a value is read in the comparison: a text as it is, anything else as JSON with
// an indentation of two spaces.
std::string value_text(const Json& value);
// One change as the application reads it; long values come as a preview.
Json change_record(const Change& change);
// A section of a long value: at most max_bytes, cut at a character boundary.
Json value_section(const std::string& text, std::size_t offset, std::size_t max_bytes);

inline constexpr std::size_t kPreviewChars = 2400;

}  // namespace trelvik::backend::team
