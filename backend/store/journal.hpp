#pragma once
// The store's journal ("vault.journal"): each write since the last whole file as one
// sealed record, so that a write costs what it changes. Pure: framing, checking and
// applying; the store does the reading and writing.
//
// The file: "TRJ1", then 16 random bytes naming this journal (a new name with every
// whole file written, so another process sees a rewrite even where size, inode and
// time stamp stay the same), then one frame per record:
//   length (4 bytes, little-endian) | the record sealed to the store key (length bytes) |
//   HMAC-SHA256 (32 bytes) over the journal's name, the length and the sealed bytes,
//   under a key derived from the store key.
// A record's text: {"follows":R,"keep":bool,"ops":[…],"revision":R+1}: the revision
// it follows, whether the state before it is kept as the previous version, and the
// operations of RecordCache::update.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "backend/json.hpp"
#include "backend/store/record_cache.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

using JournalName = std::array<std::uint8_t, 16>;
using JournalMacKey = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kJournalHeaderSize = 20;

JournalName new_journal_name();
std::vector<std::uint8_t> journal_header(const JournalName& name);
// nullopt when the bytes do not start with a journal header.
std::optional<JournalName> read_journal_header(std::span<const std::uint8_t> bytes);

JournalMacKey journal_mac_key(std::string_view store_key);
// One frame around a sealed record, appended to `out`.
void append_journal_frame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> sealed, const JournalName& name,
                          const JournalMacKey& key);

struct JournalScan {
    std::vector<std::span<const std::uint8_t>> sealed;  // the records whose frame holds, in order
    std::size_t good_end = 0;                           // the offset after the last of them
    bool torn = false;                                  // the last frame is cut off or fails its check: it is dropped
    bool damaged = false;  // a frame before the last fails its check: nothing may be applied
};
// Reads the frames of `bytes` (the whole file) from `from`, which is the header's end or
// the end of a frame read before.
JournalScan scan_journal(std::span<const std::uint8_t> bytes, std::size_t from, const JournalName& name,
                         const JournalMacKey& key);

// The text of a record.
void write_journal_record(JsonText& out, std::int64_t follows, bool keep, const JsonText& ops);

struct JournalRecord {
    std::int64_t follows = 0, revision = 0;
    bool keep = false;
};
// The record's header members; nullopt when the text is not a record.
std::optional<JournalRecord> read_journal_record(const Json& record);
// Applies the record's operations to doc and sets its revision; adds what they changed to
// `change` (for the record cache). False, with doc in an unknown state, when an
// operation does not fit the document.
bool apply_journal_record(Json& doc, const Json& record, DocChange& change);

// The German texts of the journal.
inline constexpr const char* kJournalDamagedText =
    "Das Änderungsprotokoll des Tresors (vault.journal) ist vor seinem letzten Eintrag beschädigt. Der Tresor wird "
    "nicht geöffnet, damit keine gespeicherte Änderung verloren geht oder falsch angewendet wird; auf der Festplatte "
    "wurde nichts verändert. Bitte eine Sicherung wiederherstellen.";
inline constexpr const char* kJournalTornText =
    "Der letzte Eintrag im Änderungsprotokoll des Tresors war unvollständig (das Programm wurde beim Speichern "
    "beendet) und wurde verworfen. Diese Änderung war noch nicht bestätigt; alle bestätigten Änderungen sind "
    "erhalten.";

}  // namespace trelvik::backend
