// Overwriting memory that held secrets before it is released. Every request and
// reply line can carry a passphrase or a revealed password, so the buffers that
// held them are cleared over their whole capacity, not just their length.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trelvik {

// Zeroes the whole allocation (size and reserved capacity), then empties it.
void wipe_text(std::string& text) noexcept;
void wipe_bytes(std::vector<char>& bytes) noexcept;
void wipe_bytes(void* data, std::size_t size) noexcept;

// An allocator that zeroes every block before it goes back, so that a growing
// buffer leaves no copy of its old contents behind in freed memory.
template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe_bytes(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// For texts that may hold a secret while they grow (request and reply lines).
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

inline void wipe_text(SecretString& text) noexcept {
    wipe_bytes(text.data(), text.capacity());
    text.clear();
}

// Zeroes every string inside a JSON value, keys included, then makes it null.
void wipe_json(nlohmann::json& value);

}  // namespace trelvik
