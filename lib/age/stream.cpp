#include "lib/age/stream.hpp"

#include <algorithm>
#include <array>

#include "lib/age/primitives.hpp"

namespace trelvik::age {
namespace {

constexpr std::size_t kSealedChunk = kChunkSize + kTagSize;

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
  ChaChaPoly aead(key);
  std::size_t pos = 0;
  std::uint64_t counter = 0;
  do {
    std::size_t len = std::min(kChunkSize, plaintext.size() - pos);
    bool last = pos + len == plaintext.size();
    aead.seal(chunk_nonce(counter++, last), plaintext.subspan(pos, len), out);
    out += len + kTagSize;
    pos += len;
  } while (pos < plaintext.size());
}

OpenResult open_payload(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> sealed, secure::SecureBytes& out,
                        std::size_t max_plaintext) {
  out.clear();
  if (sealed.empty()) return OpenResult::Damaged;
  // The plaintext is at most this long; reserve once so no partial copy is left behind by growth.
  std::size_t chunks = (sealed.size() + kSealedChunk - 1) / kSealedChunk;
  std::size_t expected = sealed.size() - std::min(sealed.size(), chunks * kTagSize);
  out.reserve(std::min(expected, max_plaintext + kChunkSize));
  ChaChaPoly aead(key);
  std::size_t pos = 0;
  std::uint64_t counter = 0;
  while (pos < sealed.size()) {
    std::size_t rest = sealed.size() - pos;
    // A full chunk with more after it is a middle chunk; whatever ends the data is the last.
    bool last = rest <= kSealedChunk;
    std::size_t len = last ? rest : kSealedChunk;
    if (len < kTagSize) return OpenResult::Damaged;
    std::size_t plain = len - kTagSize;
    if (last && plain == 0 && counter != 0) return OpenResult::Damaged;
    std::size_t at = out.size();
    out.resize(at + plain);
    if (!aead.open(chunk_nonce(counter++, last), sealed.subspan(pos, len), out.data() + at)) {
      out.clear();
      return OpenResult::Damaged;
    }
    pos += len;
    if (out.size() > max_plaintext) {
      out.clear();
      return OpenResult::TooLarge;
    }
  }
  return OpenResult::Opened;
}

}  // namespace trelvik::age
