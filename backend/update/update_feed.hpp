#pragma once
// The update feed: a JSON document {"manifest": Base64 of the manifest's bytes,
// "signature": Base64 of the Ed25519 signature over exactly those bytes}. The
// manifest, once its signature holds, names the newest version and its package:
//   {"format": 1, "version": "1.2.0", "notes": "…", "fileName": "…",
//    "url": "https://…", "size": 123, "sha256": "<64 hex digits>"}
// Pure: checking the signature, reading the manifest, comparing versions, checking
// a downloaded package. Every refusal is a MethodError with the German text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"

namespace trelvik::backend::update {

inline constexpr std::string_view kAppVersion = "1.1.0";
inline constexpr std::int64_t kManifestFormat = 1;

struct Manifest {
    std::string version;
    std::string notes;
    std::string file_name;
    std::string url;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> sha256;  // 32 bytes
};

// public_key: the Base64 text of the raw 32-byte Ed25519 key.
Manifest verified_manifest(std::span<const std::uint8_t> feed, std::string_view public_key);

// True when `version` is newer than `current`; both are dotted numbers ("1.10.2").
// Throws MethodError for a version that is not of that form.
bool is_newer(std::string_view version, std::string_view current);

// Throws MethodError unless the package has the manifest's size and SHA-256.
void check_package(const Manifest& manifest, std::span<const std::uint8_t> package);

}  // namespace trelvik::backend::update
