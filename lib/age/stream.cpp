#include "lib/age/stream.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include "lib/age/parallel.hpp"
#include "lib/age/primitives.hpp"

namespace trelvik::age {
namespace {

constexpr std::size_t kSealedChunk = kChunkSize + kTagSize;
// Below this many chunks a thread costs more than it saves.
constexpr std::size_t kChunksPerThread = 16;

std::array<std::uint8_t, kNonceSize> chunk_nonce(std::uint64_t counter, bool last) {
  std::array<std::uint8_t, kNonceSize> nonce{};
  for (int i = 0; i < 8; ++i) nonce[10 - i] = std::uint8_t(counter >> (8 * i));
  nonce[11] = last ? 1 : 0;
  return nonce;
}

}  // namespace

std::size_t sealed_payload_size(std::size_t n) noexcept {
  std::size_t chunks = n == 0 ? 1 : (n + kChunkSize - 1) / kChunkSize;
  return n + chunks * kTagSize;
}

void seal_payload(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
  std::size_t chunks = plaintext.empty() ? 1 : (plaintext.size() + kChunkSize - 1) / kChunkSize;
  parallel_slices(chunks, kChunksPerThread, [&](std::size_t begin, std::size_t end) {
    ChaChaPoly aead(key);
    for (std::size_t i = begin; i < end; ++i) {
      std::size_t pos = i * kChunkSize;
      std::size_t len = std::min(kChunkSize, plaintext.size() - pos);
      aead.seal(chunk_nonce(i, i + 1 == chunks), plaintext.subspan(pos, len), out + i * kSealedChunk);
    }
  });
}

OpenResult open_payload(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> sealed,
                        secure::SecureBytes& out, std::size_t max_plaintext) {
  out.clear();
  if (sealed.empty()) return OpenResult::Damaged;
  // Every chunk but the last is full, so the layout follows from the length alone:
  // whatever ends the data is the last chunk.
  const std::size_t chunks = (sealed.size() + kSealedChunk - 1) / kSealedChunk;
  const std::size_t last_sealed = sealed.size() - (chunks - 1) * kSealedChunk;
  const std::size_t total = (chunks - 1) * kChunkSize + (last_sealed >= kTagSize ? last_sealed - kTagSize : 0);
  // A reader bounded by the limit reads up to the chunk that crosses it and no
  // further: damage after that chunk is never seen, damage before it is.
  std::size_t needed = chunks;
  bool too_large = total > max_plaintext;
  if (too_large) needed = std::min(chunks, max_plaintext / kChunkSize + 1);
  if (needed == chunks) {
    if (last_sealed < kTagSize) return OpenResult::Damaged;
    if (last_sealed == kTagSize && chunks > 1) return OpenResult::Damaged;  // only an empty payload has an empty chunk
  }
  const std::size_t produced = needed == chunks ? total : needed * kChunkSize;
  out.resize(produced);
  std::atomic<bool> damaged{false};
  parallel_slices(needed, kChunksPerThread, [&](std::size_t begin, std::size_t end) {
    ChaChaPoly aead(key);
    for (std::size_t i = begin; i < end && !damaged.load(std::memory_order_relaxed); ++i) {
      bool last = i + 1 == chunks;
      std::size_t len = last ? last_sealed : kSealedChunk;
      if (!aead.open(chunk_nonce(i, last), sealed.subspan(i * kSealedChunk, len), out.data() + i * kChunkSize))
        damaged = true;
    }
  });
  if (damaged) {
    secure::wipe(out.data(), out.size());
    out.clear();
    return OpenResult::Damaged;
  }
  if (too_large) {
    secure::wipe(out.data(), out.size());
    out.clear();
    return OpenResult::TooLarge;
  }
  return OpenResult::Opened;
}

}  // namespace trelvik::age
