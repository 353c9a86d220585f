#pragma once
// The store's document: one JSON object holding every record of the workspace, the
// secrets that never leave the backend (credential secrets, private keys, attachment
// contents, the backup passphrase), the revision counter and the revision at which
// each record last changed. Pure: building, upgrading and projecting it.
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/json.hpp"
#include "backend/store/document_members.hpp"

namespace trelvik::backend {

inline constexpr std::string_view kLocalContextId = "local";

Json new_document();
// Adds members that a document written by an older version lacks; false when the
// value is not a document at all.
bool normalise_document(Json& doc);

// The WorkspaceState the application reads: records without their secrets, plus the
// context of the local store and the ids of the keys whose private half is held.
Json workspace_state(const Json& doc);
// The same state as JSON text, written straight from the document: with 10,000
// servers a copy of the records would cost more than the text itself.
// size_hint: the expected length (the document's text length serves), to size the buffer once.
// context: the store's context when it is not the plain local one (team profiles, a
// shared store).
JsonText workspace_state_text(const Json& doc, std::size_t size_hint = 0, const Json* context = nullptr);
// The same text appended to `out` (reserved by the caller).
void write_workspace_state(const Json& doc, JsonText& out, const Json* context = nullptr);

// The access log ("audit") is kept oldest first with numbered entries, so that an entry
// is one record of the journal; the state lists it newest first. A log of an earlier
// version (newest first, entries without "id") is listed as it is.
bool audit_kept_oldest_first(const Json& audit);
// The log as the state lists it.
Json audit_state(const Json& audit);

// A record or a section as the state shows it: an object without its member `secret`
// (document_members.hpp names it), anything else as it is.
void write_without_secret(const Json& value, std::string_view secret, JsonText& out);
// The settings as the state shows them: without the members that stay in the backend.
Json public_settings(const Json& doc);

std::int64_t document_revision(const Json& doc);

// Change revisions per record. A key names one record: "server:<id>", "note:<id>", …
std::string record_key(std::string_view kind, const Json& id);
std::int64_t record_revision(const Json& doc, std::string_view key);
void set_record_revision(Json& doc, std::string_view key, std::int64_t revision);

}  // namespace trelvik::backend
