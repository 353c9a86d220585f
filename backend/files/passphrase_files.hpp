#pragma once
// Files sealed with a passphrase in the age format (the scrypt recipient): full
// backups, server and key packages. Writing goes through write_user_file, so the file
// appears complete under its name or not at all.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "lib/age/age.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

// Encrypts plaintext under the passphrase and writes it to path (mode 0600).
// Throws MethodError with a German text (disk full, folder missing, …). When `stop`
// was stopped (the store was locked) before the file is in place, nothing is written
// and StoreError(Locked) is thrown; a lock that comes while the file is put in place
// waits for it.
void write_passphrase_file(const std::string& path, std::span<const std::uint8_t> plaintext,
                           std::string_view passphrase, int work_factor, const std::stop_token& stop = {});

// Decrypts file bytes written by write_passphrase_file (or any age passphrase file).
// age::Error::None on success; the caller words the failure for its kind of file.
age::Error open_passphrase_file(std::span<const std::uint8_t> file, std::string_view passphrase, int max_work_factor,
                                std::size_t max_plaintext, secure::SecureBytes& plaintext);

}  // namespace trelvik::backend
