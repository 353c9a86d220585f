#pragma once
// Server and key packages: what an exported package holds, and the checks a package
// passes before anything in it is read. The file is an age file under the package's
// passphrase (files/passphrase_files); its content is one JSON object:
//
//   {"format": "trelvik-package", "version": 1, "kind": "server" | "key",
//    "servers": [server records, with their notes, reminders and repositories],
//    "keys": [key records], "privateKeys": {key id: {"publicBlob", "record"}},
//    "credentials": [credential records with their secrets],
//    "attachmentData": {attachment id: Base64 content}}
//
// A server package holds its servers, the key records they use and their attachments;
// with the private part also the private halves of those keys and the servers' access
// data. A key package holds one key record and, with the private part, its private half.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"

namespace trelvik::backend::packages {

inline constexpr std::string_view kFormatName = "trelvik-package";
inline constexpr int kFormatVersion = 1;

// Throws MethodError when a server is not in the document.
Json server_package(const Json& doc, const std::vector<Json>& server_ids, bool with_private);
// Throws MethodError when the key is not in the document, or the private part is asked
// for and the store does not hold it.
Json key_package(const Json& doc, const Json& key_id, bool with_private);

inline constexpr const char* kNotAPackageText = "Diese Datei ist kein Trelvik-Paket.";
inline constexpr const char* kDamagedPackageText =
    "Das Paket ist beschädigt oder unvollständig und kann nicht gelesen werden. Der Bestand wurde nicht verändert.";

// The package's content after its checks: our format, a version this program reads, and
// the lists in their shapes. Throws MethodError with the text the user reads.
Json read_package(std::span<const std::uint8_t> plaintext);

bool is_key_package(const Json& package);

}  // namespace trelvik::backend::packages
