#include "tools/team-crypto/block.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::team_crypto {
// new[] without an initialiser leaves the bytes unset; the pages of a large block stay
// untouched (and cost nothing) until they are written.
Block::Block(std::size_t capacity) : bytes_(new std::uint8_t[capacity == 0 ? 1 : capacity]), capacity_(capacity) {}

Block::Block(Block&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      touched_(std::exchange(other.touched_, 0)) {}

Block& Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        touched_ = std::exchange(other.touched_, 0);
    }
    return *this;
}

void Block::resize(std::size_t n) {
    if (n > capacity_) throw std::length_error("block capacity exceeded");
    size_ = n;
    touched_ = std::max(touched_, n);
}

void Block::release() noexcept {
    // On this thread: more threads would share the work but cost more time in all than
    // they save, in starting and in the address-space changes every one of them must see.
    if (bytes_) secure::wipe(bytes_.get(), touched_);
    bytes_.reset();
    size_ = capacity_ = touched_ = 0;
}

}  // namespace trelvik::team_crypto
