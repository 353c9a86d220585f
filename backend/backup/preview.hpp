#pragma once
// The preview of a store that may replace the local one (a backup, or the previous
// version): what it holds and what the restore would do to this device. Pure.
#include "backend/json.hpp"

namespace trelvik::backend::backup {

enum class Source { Backup, Previous };

// The document that a restore writes: a backup turns the automatic backups off and
// brings no backup passphrase along; the previous version comes back whole.
Json restored_document(Json doc, Source source);

// The preview for the application. current: the local store's document when it is
// unlocked (then the impact is known), else null.
Json preview_of(const Json& id, const Json& restored, const Json* current);

// The team profiles a document holds (its "teamProfiles" list).
const Json& team_profiles(const Json& doc);

}  // namespace trelvik::backend::backup
