#pragma once
// The write stamp every write carries: "contextId" names the store the form was
// opened in, "baseRevision" the revision it was opened at. A stale revision refuses
// a write only when the record it changes was changed after that revision, so that
// unrelated changes never block a form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend {

struct WriteStamp {
    std::int64_t base_revision = 0;
};

// The stamp, or the German error that refuses the request.
struct StampResult {
    std::optional<WriteStamp> stamp;
    std::string error;
};
StampResult read_write_stamp(const Json& args, std::string_view open_context_id);

// True when the record was changed after the base revision the form was opened at.
bool record_changed_since(const Json& doc, std::string_view record_key, const WriteStamp& stamp);

inline constexpr std::string_view kStaleRecordText =
    "Dieser Eintrag wurde inzwischen geändert. Bitte das Formular erneut öffnen und die Änderung wiederholen.";

}  // namespace trelvik::backend
