/*
 * Puts a text, its key and one range to leave out into a single heap block, the characters
 * directly behind the header. The constructor lays the block out once; copies of the object raise
 * a count on it, and the destructor that takes the count from 1 frees it. Readers get views into
 * the block, so a view must not outlive the last object that shares it.
 */
#include "backend/store/kept_text.hpp"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace trelvik::backend {

namespace {

std::uint32_t narrow(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("kept text too long");
    return static_cast<std::uint32_t>(n);
}

}  // namespace

KeptText::KeptText(std::string_view text, std::string_view key, std::size_t cut_at, std::size_t cut_size) {
    // Subtracting after the first test keeps the sum of offset and length from wrapping round.
    if (cut_at > text.size() || cut_size > text.size() - cut_at) throw std::length_error("cut outside the text");
    // For the text {"id":7} and the key 7 this finds offset 6 and nothing is copied; for a key the
    // text lacks, key_at becomes 8, the text's size, where the copy goes.
    const std::size_t inside = key.empty() ? 0 : text.find(key);
    const bool copied = inside == std::string_view::npos;
    const std::size_t extra = copied ? key.size() : 0;
    if (text.size() > std::numeric_limits<std::size_t>::max() - sizeof(Block) - extra)
        throw std::length_error("kept text too long");
    void* memory = ::operator new(sizeof(Block) + text.size() + extra);
    block_ = new (memory) Block{{1},
                                narrow(text.size()),
                                narrow(copied ? text.size() : inside),
                                narrow(key.size()),
                                narrow(cut_at),
                                narrow(cut_size)};
    char* out = reinterpret_cast<char*>(block_ + 1);
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    if (copied) std::memcpy(out + text.size(), key.data(), key.size());
}

KeptText::KeptText(const KeptText& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

KeptText::~KeptText() {
    // The last release must see what other threads did with the block before it is destroyed,
    // hence acquire as well as release.
    if (block_ == nullptr || block_->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    block_->~Block();
    // The heap wipes the block as it takes it back.
    ::operator delete(static_cast<void*>(block_));
}

std::string_view KeptText::text() const noexcept {
    return block_ != nullptr ? std::string_view(bytes(), block_->size) : std::string_view();
}

std::string_view KeptText::key() const noexcept {
    return block_ != nullptr ? std::string_view(bytes() + block_->key_at, block_->key_size) : std::string_view();
}

void KeptText::append_shown(JsonText& out) const {
    if (block_ == nullptr) return;
    out.append(bytes(), block_->cut_at);
    const std::size_t rest = block_->cut_at + block_->cut_size;
    out.append(bytes() + rest, block_->size - rest);
}

}  // namespace trelvik::backend
