#pragma once
// One kept text of the document (a record, a member of a map, a member kept whole):
// immutable, shared by count between the cache and the snapshots of a compaction on
// another thread, and held in a single block with what is read from it besides the
// text: the record's key (a view into the text where the text holds those bytes, a
// copy behind it otherwise) and the part the state leaves out (a secret). With 10,000
// servers and four change revisions each, a text and its key and state as separate
// strings cost more than the texts themselves.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend {

class KeptText {
public:
    KeptText() noexcept = default;
    // `key` is looked for in `text`; `cut` (offset, length) is the part of the text the
    // state leaves out, none by default. Throws std::length_error above 4 GiB.
    KeptText(std::string_view text, std::string_view key, std::size_t cut_at = 0, std::size_t cut_size = 0);
    KeptText(const KeptText& other) noexcept;
    KeptText(KeptText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    KeptText& operator=(KeptText other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~KeptText();

    explicit operator bool() const noexcept { return block_ != nullptr; }
    std::string_view text() const noexcept;
    std::string_view key() const noexcept;
    std::size_t size() const noexcept { return block_ != nullptr ? block_->size : 0; }
    // Appends the text without the part the state leaves out.
    void append_shown(JsonText& out) const;

private:
    struct Block {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size, key_at, key_size, cut_at, cut_size;
    };
    const char* bytes() const noexcept { return reinterpret_cast<const char*>(block_ + 1); }

    Block* block_ = nullptr;
};

}  // namespace trelvik::backend
