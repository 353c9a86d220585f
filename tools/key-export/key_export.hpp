#pragma once
// qelt-key-export: re-encrypts an OpenSSH private key under an export passphrase.
// The program body is split from its I/O so that every answer can be checked in-process.
#include <span>
#include <string>

#include "lib/openssh/export.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::key_export {

inline constexpr std::size_t kRequestLimit = 100000;
inline constexpr const char* kPassphraseLength = openssh::kExportPassphraseLength;
inline constexpr const char* kNotOpenSsh =
    "Für diesen Schlüssel das verschlüsselte Schlüsselpaket verwenden; der Standardexport benötigt OpenSSH-Format.";
inline constexpr const char* kWrongPassphrase = "Schlüssel-Passphrase ist ungültig";

struct Outcome {
    secure::SecureString pem;  // on success
    std::string error;         // on failure: the one line for standard error, without its line feed
    bool ok() const noexcept { return error.empty(); }
};

// Everything between reading standard input (already cut at kRequestLimit bytes) and
// writing the answer.
Outcome run_key_export(std::span<const std::uint8_t> request);

}  // namespace trelvik::key_export
