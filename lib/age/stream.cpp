/*
 * Seals and opens a payload as independently authenticated chunks, spread over threads. Sealing
 * turns each slice of chunks into a piece and hands it to the single-threaded piece sealer.
 * Opening first works out from the length alone how many chunks to read and how much they yield,
 * then decrypts them into one buffer at fixed offsets. The slices share just a damage flag, which
 * makes the others stop early, and any result but success wipes the output.
 */
#include "lib/age/stream.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>

#include "lib/age/parallel.hpp"
#include "lib/age/primitives.hpp"

namespace trelvik::age {
namespace {

// Below this many chunks a thread costs more than it saves.
constexpr std::size_t kChunksPerThread = 16;

// The counter is big-endian in bytes 3 to 10, bytes 0 to 2 stay zero and byte 11 is the flag.
// Counter 258 puts 1 in byte 9 and 2 in byte 10.
std::array<std::uint8_t, kNonceSize> chunk_nonce(std::uint64_t counter, bool last) {
    std::array<std::uint8_t, kNonceSize> nonce{};
    for (int i = 0; i < 8; ++i) nonce[10 - i] = std::uint8_t(counter >> (8 * i));
    nonce[11] = last ? 1 : 0;
    return nonce;
}

}  // namespace

// 65536 bytes make one chunk and 65537 make two; an empty payload still has one, so that its end
// is authenticated.
std::size_t payload_chunks(std::size_t n) noexcept { return n == 0 ? 1 : (n + kChunkSize - 1) / kChunkSize; }

std::size_t sealed_payload_size(std::size_t n) noexcept { return n + payload_chunks(n) * kTagSize; }

void seal_payload(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
    parallel_slices(payload_chunks(plaintext.size()), kChunksPerThread, [&](std::size_t begin, std::size_t end) {
        const std::size_t pos = begin * kChunkSize;
        // The last slice may end past the plaintext, hence the min. For an empty payload the range
        // is [0, 1) and the length 0.
        const std::size_t len = std::min(end * kChunkSize, plaintext.size()) - pos;
        seal_payload_piece(key, plaintext.size(), begin, plaintext.subspan(pos, len), out + begin * kSealedChunk);
    });
}

std::size_t seal_payload_piece(std::span<const std::uint8_t, 32> key, std::size_t plaintext_size, std::size_t first,
                               std::span<const std::uint8_t> piece, std::uint8_t* out) {
    const std::size_t chunks = payload_chunks(plaintext_size);
    // Only an empty payload has an empty chunk.
    const std::size_t count = plaintext_size == 0 ? 1 : (piece.size() + kChunkSize - 1) / kChunkSize;
    // True when the piece reaches the end of the payload, where a short chunk is allowed. A
    // payload of 150000 bytes has 3 chunks, so a piece starting at chunk 2 must hold exactly
    // 150000 - 131072 = 18928 bytes.
    const bool ends = first < chunks && count == chunks - first;
    if (first >= chunks || count > chunks - first || count == 0 ||
        piece.size() != (ends ? plaintext_size - first * kChunkSize : count * kChunkSize))
        throw std::out_of_range("not a run of chunks of the payload");
    ChaChaPoly aead(key);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t pos = k * kChunkSize, len = std::min(kChunkSize, piece.size() - pos);
        // Counter and flag follow the position in the whole payload, so pieces sealed separately
        // join into the same stream.
        aead.seal(chunk_nonce(first + k, first + k + 1 == chunks), piece.subspan(pos, len), out + k * kSealedChunk);
    }
    return piece.size() + count * kTagSize;
}

namespace {

// Every chunk but the last is full, so the layout follows from the length alone:
// whatever ends the data is the last chunk.
struct OpenPlan {
    std::size_t chunks = 0;
    std::size_t last_sealed = 0;
    std::size_t needed = 0;    // chunks to open
    std::size_t produced = 0;  // bytes they open to
    bool too_large = false;
    bool damaged = false;  // known from the layout alone
};

OpenPlan plan_open(std::span<const std::uint8_t> sealed, std::size_t max_plaintext) {
    OpenPlan plan;
    if (sealed.empty()) {
        plan.damaged = true;
        return plan;
    }
    // For 65569 sealed bytes, chunks is 2 and last_sealed is 17, giving a total of 65537. A tail
    // shorter than a tag counts as 0 plaintext bytes, so the subtraction can't wrap.
    plan.chunks = (sealed.size() + kSealedChunk - 1) / kSealedChunk;
    plan.last_sealed = sealed.size() - (plan.chunks - 1) * kSealedChunk;
    const std::size_t total =
        (plan.chunks - 1) * kChunkSize + (plan.last_sealed >= kTagSize ? plan.last_sealed - kTagSize : 0);
    // A reader bounded by the limit reads up to the chunk that crosses it and no
    // further: damage after that chunk is never seen, damage before it is.
    plan.needed = plan.chunks;
    plan.too_large = total > max_plaintext;
    // With a limit of 100000 this is 1 + 1 = 2 chunks, the second being the one that crosses it.
    if (plan.too_large) plan.needed = std::min(plan.chunks, max_plaintext / kChunkSize + 1);
    if (plan.needed == plan.chunks) {
        if (plan.last_sealed < kTagSize) plan.damaged = true;
        // only an empty payload has an empty chunk
        if (plan.last_sealed == kTagSize && plan.chunks > 1) plan.damaged = true;
    }
    plan.produced = plan.needed == plan.chunks ? total : plan.needed * kChunkSize;
    return plan;
}

OpenResult open_planned(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> sealed,
                        const OpenPlan& plan, std::uint8_t* out) {
    std::atomic<bool> damaged{false};
    parallel_slices(plan.needed, kChunksPerThread, [&](std::size_t begin, std::size_t end) {
        // One cipher per slice, because its context is changed by every call.
        ChaChaPoly aead(key);
        for (std::size_t i = begin; i < end && !damaged.load(std::memory_order_relaxed); ++i) {
            // Compared with the full chunk count, not with needed: when reading stops early, the
            // chunk it stops at was sealed without the flag.
            bool last = i + 1 == plan.chunks;
            std::size_t len = last ? plan.last_sealed : kSealedChunk;
            if (!aead.open(chunk_nonce(i, last), sealed.subspan(i * kSealedChunk, len), out + i * kChunkSize))
                damaged = true;
        }
    });
    // Damage wins over the limit. Skipped chunks leave gaps in out, so the whole planned range is
    // wiped.
    if (damaged || plan.too_large) {
        secure::wipe(out, plan.produced);
        return damaged ? OpenResult::Damaged : OpenResult::TooLarge;
    }
    return OpenResult::Opened;
}

}  // namespace

OpenResult open_payload(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> sealed,
                        secure::SecureBytes& out, std::size_t max_plaintext) {
    out.clear();
    OpenPlan plan = plan_open(sealed, max_plaintext);
    if (plan.damaged) return OpenResult::Damaged;
    out.resize(plan.produced);
    OpenResult result = open_planned(key, sealed, plan, out.data());
    if (result != OpenResult::Opened) out.clear();
    return result;
}

OpenResult open_payload_to(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> sealed,
                           std::span<std::uint8_t> out, std::size_t& produced, std::size_t max_plaintext) {
    produced = 0;
    OpenPlan plan = plan_open(sealed, max_plaintext);
    if (plan.damaged) return OpenResult::Damaged;
    // Checked before any decryption, since the slices write to out without bounds checks.
    if (out.size() < plan.produced) throw std::length_error("payload buffer too small");
    OpenResult result = open_planned(key, sealed, plan, out.data());
    if (result == OpenResult::Opened) produced = plan.produced;
    return result;
}

}  // namespace trelvik::age
