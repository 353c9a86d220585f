#pragma once
// age's scrypt recipient: a file key wrapped under a passphrase. The work factor
// (log2 of scrypt's N) is written in the stanza; a reader sets the most it will run.
#include <cstddef>
#include <string_view>

#include "lib/age/header.hpp"
#include "lib/age/x25519.hpp"

namespace trelvik::age {

constexpr int kDefaultWorkFactor = 18;
// The most any reader here accepts: work factor 22 needs 4 GiB.
constexpr int kMaxWorkFactor = 22;

Stanza wrap_with_passphrase(std::span<const std::uint8_t> passphrase, int work_factor, const FileKey& file_key);

// Enough of a file to hold the header of a passphrase file (about 200 bytes), so that a
// reader can check it before reading a large file whole.
constexpr std::size_t kMaxPassphraseHeaderBytes = 4096;

// The work factor a scrypt stanza asks for, so a reader can refuse it before anything
// else; 0 when the stanza is no scrypt stanza or names no valid factor.
int work_factor_of(const Stanza& stanza);

// Invalid covers a work factor above max_work_factor: it is refused before scrypt runs.
Unwrap unwrap_with_passphrase(const Stanza& stanza, std::span<const std::uint8_t> passphrase, int max_work_factor,
                              FileKey& file_key);

}  // namespace trelvik::age
