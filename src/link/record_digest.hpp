// A record's text stands for itself by its digest once the line it came in is let go:
// the reader finds a record of the next reply unchanged when its text has the same
// length and the same 128-bit digest as a record of the state shown, so the shown
// state's whole text need not be kept for that. The digest is keyed with a secret drawn
// once per process, which never leaves it: a text cannot be chosen to collide with
// another without it, and two different records colliding by chance among a few
// hundred thousand is about as likely as 2^-90.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelvik {

struct RecordDigest {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::size_t length = 0;
    bool operator==(const RecordDigest&) const = default;
};

RecordDigest record_digest(std::string_view text) noexcept;

// For hash tables of digests: the digest is keyed already.
struct RecordDigestHash {
    std::size_t operator()(const RecordDigest& digest) const noexcept {
        return static_cast<std::size_t>(digest.low ^ digest.length);
    }
};

}  // namespace trelvik
