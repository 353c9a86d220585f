#pragma once
// Package files on disk: written under the package passphrase through an exclusive
// temporary file, and read back through every check of package.hpp.
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend::packages {

// The largest package file read: servers with their attachments.
inline constexpr std::size_t kMaxPackageBytes = 256 * 1024 * 1024;
// The scrypt work factor a package may ask for (20: 1 GiB); ours use the store's.
inline constexpr int kMaxPackageWorkFactor = 20;

// 12 to 1,024 characters, as the master passphrase; throws MethodError otherwise.
void check_package_passphrase(std::string_view passphrase);

// Throws MethodError; a failed write leaves no file behind, and so does a lock during
// the key derivation (StoreError(Locked)).
void write_package(const std::string& path, const Json& package, std::string_view passphrase, int work_factor,
                   const std::stop_token& stop);

// The checked package content; throws MethodError with the text the user reads.
Json open_package(const std::string& path, std::string_view passphrase);

}  // namespace trelvik::backend::packages
