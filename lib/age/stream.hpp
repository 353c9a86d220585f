#pragma once
// age's payload: 64 KiB chunks sealed with ChaCha20-Poly1305 under the payload
// key, the nonce an 11-byte chunk counter and a last-chunk flag. Only an empty
// payload has an empty chunk; nothing may follow the last chunk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/age/primitives.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::age {

constexpr std::size_t kChunkSize = 64 * 1024;
// A whole chunk as sealed: its plaintext and its tag.
constexpr std::size_t kSealedChunk = kChunkSize + kTagSize;

std::size_t sealed_payload_size(std::size_t plaintext_size) noexcept;

// Writes sealed_payload_size(plaintext.size()) bytes to out.
void seal_payload(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> plaintext, std::uint8_t* out);
// Number of chunks of a payload of this many bytes.
std::size_t payload_chunks(std::size_t plaintext_size) noexcept;
// Seals on this thread a part of a payload of `plaintext_size` bytes of which only `piece`
// is at hand: the plaintext of the chunks from `first` on, whole chunks but for the
// payload's last. Throws std::out_of_range for a piece that is not such a run of chunks.
std::size_t seal_payload_piece(std::span<const std::uint8_t, 32> key, std::size_t plaintext_size, std::size_t first,
                               std::span<const std::uint8_t> piece, std::uint8_t* out);

enum class OpenResult { Opened, Damaged, TooLarge };

// Opens the chunks into out. Stops with TooLarge as soon as more than
// max_plaintext bytes came out, so a bounded reader never decrypts past its limit.
OpenResult open_payload(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> sealed,
                        secure::SecureBytes& out, std::size_t max_plaintext);
// The same into memory of the caller's, which must hold at least sealed.size() bytes;
// `produced` is the plaintext's length once Opened (what was written is wiped otherwise).
OpenResult open_payload_to(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> sealed,
                           std::span<std::uint8_t> out, std::size_t& produced, std::size_t max_plaintext);

}  // namespace trelvik::age
