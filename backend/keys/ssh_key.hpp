#pragma once
// SSH key material as the store keeps it: the public key blob and the private key
// record of the OpenSSH format (type name and private fields), so that generated and
// imported keys are one thing and an export can write the OpenSSH container again.
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

enum class KeyAlgorithm { Ed25519, Rsa, Ecdsa };

struct SshKeyMaterial {
    std::vector<std::uint8_t> public_blob;
    secure::SecureBytes record;
};

// Ed25519, RSA with 3072 bits, ECDSA on P-256; throws std::runtime_error when OpenSSL fails.
SshKeyMaterial generate_ssh_key(KeyAlgorithm algorithm);

// Reads a private key file: the OpenSSH container (plain or passphrase-protected) or a
// PEM key that OpenSSL reads (PKCS#8, PKCS#1, SEC1). On failure returns nullopt and
// sets a German error. A file that asks for more key-derivation work than the caps of
// lib/openssh/kdf_limits allow is refused before any derivation; `stop` ends the bcrypt
// derivation early (the caller tells that case apart by its token).
std::optional<SshKeyMaterial> import_ssh_key(std::string_view text, std::string_view passphrase, std::string& error,
                                             const std::stop_token& stop = {});

// The private key as the store holds it ({"publicBlob", "record"}, both Base64); nullopt
// when the entry is damaged.
std::optional<SshKeyMaterial> stored_ssh_key(const Json& entry);
// The key as an unencrypted OpenSSH private key file, for a library that logs in with it.
secure::SecureString unencrypted_openssh_text(const SshKeyMaterial& key);

// "ssh-ed25519" and the like: the type name inside the blob ("" when unreadable).
std::string key_type_of(std::span<const std::uint8_t> public_blob);
// "<type> <Base64 blob> <comment>" as authorized_keys and .pub files hold it.
std::string public_key_line(std::span<const std::uint8_t> public_blob, std::string_view comment);
// "SHA256:" and the unpadded Base64 of the blob's SHA-256.
std::string key_fingerprint(std::span<const std::uint8_t> public_blob);

}  // namespace trelvik::backend
