#pragma once
// What a full backup ("qvbackup") holds once decrypted: a versioned envelope around
// the whole store document (records, secrets, attachments, settings, team profiles).
// The file itself is an age file under the backup passphrase. Pure: building and
// reading the envelope, and reading a backup of the older kind, which is the bare
// document of the earlier program.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend::backup {

inline constexpr std::string_view kFormatName = "trelvik-backup";
inline constexpr std::int64_t kFormatVersion = 1;

// The scrypt work factor of our backups (and of the older kind): 20 needs 1 GiB and
// about 15 s on a laptop. A file that asks for more is refused before any derivation.
inline constexpr int kMaxWorkFactor = 20;

// Checks the start of a backup file before it is read whole: an age header with the
// one passphrase stanza, at a work factor no higher than ours. Throws MethodError.
void check_header(std::span<const std::uint8_t> head);

// The envelope's text. created: when the backup was made, as shown to the user.
JsonText backup_payload(const Json& doc, std::string_view created);

// The document inside a decrypted backup. nullopt when the bytes are no envelope of
// ours (then they may be a backup of the older kind); throws MethodError for an
// envelope from a newer version or a damaged one.
std::optional<Json> read_payload(std::span<const std::uint8_t> plaintext);

// The document of a backup of the older kind (its decrypted bytes). Throws
// MethodError when they are not a store of the earlier program.
Json read_legacy_payload(std::span<const std::uint8_t> plaintext);

}  // namespace trelvik::backend::backup
