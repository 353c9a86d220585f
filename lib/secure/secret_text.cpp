/*
 * Keeps one heap block of capacity_ + 1 bytes, whose bytes from size_ on are zero after each
 * change made here, which also gives the terminator. Construction from text and copying go through
 * the assignment from a view. Growth fills a new block first, then wipes and frees the old one
 * through release(). A move hands the block over and leaves the source empty.
 */
#include "lib/secure/secret_text.hpp"

#include <cstring>
#include <utility>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::secure {

SecretText::SecretText(std::string_view text) { *this = text; }

SecretText::SecretText(const SecretText& other) : SecretText(other.view()) {}

SecretText::SecretText(SecretText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretText& SecretText::operator=(const SecretText& other) {
    if (this != &other) *this = other.view();
    return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SecretText& SecretText::operator=(std::string_view text) {
    if (text.size() > capacity_) {
        // A fresh block: the text may point into our own, so copy before freeing.
        const std::size_t capacity = text.size();
        // Allocated before anything changes: if new throws, the old text is still whole.
        char* block = new char[capacity + 1];
        std::memcpy(block, text.data(), text.size());
        std::memset(block + text.size(), 0, capacity + 1 - text.size());
        release();
        data_ = block;
        capacity_ = capacity;
        size_ = text.size();
        return *this;
    }
    // No text and no block: nothing is allocated, and memmove never gets a null destination.
    if (text.empty() && !data_) return *this;
    // The text may overlap our own block, hence memmove. With capacity 8, "abc" over "password"
    // moves 3 bytes and set_size zeros the other 6.
    std::memmove(data_, text.data(), text.size());
    set_size(text.size());
    return *this;
}

SecretText::~SecretText() { release(); }

void SecretText::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    char* block = new char[capacity + 1];
    if (size_ > 0) std::memcpy(block, data_, size_);
    std::memset(block + size_, 0, capacity + 1 - size_);
    // release() sets size_ to 0, so the length is kept aside.
    const std::size_t size = size_;
    release();
    data_ = block;
    capacity_ = capacity;
    size_ = size;
}

void SecretText::set_size(std::size_t size) {
    if (!data_) return;
    size_ = size < capacity_ ? size : capacity_;
    // Zeros the tail: an editor that shortened the text leaves no stale bytes.
    secure::wipe(data_ + size_, capacity_ + 1 - size_);
}

void SecretText::wipe() {
    // Qualified, because the member wipe() hides the free function.
    if (data_) secure::wipe(data_, capacity_ + 1);
    size_ = 0;
}

void SecretText::release() {
    if (data_) {
        secure::wipe(data_, capacity_ + 1);
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

}  // namespace trelvik::secure
