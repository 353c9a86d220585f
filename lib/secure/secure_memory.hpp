#pragma once
// Memory for secrets, plaintexts and requests. Every byte such a buffer ever held is
// overwritten before the memory goes back to the allocator: on release, and on growth,
// where the old block is wiped after its bytes were copied to the new one.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace trelvik::secure {

// Overwrites with zeros in a way the optimiser cannot drop.
void wipe(void* data, std::size_t size) noexcept;

// Tests check that a secret was wiped at the last moment its memory is still theirs to
// read: the observer sees every range right after wipe() zeroed it. Null: none.
using WipeObserver = void (*)(const void* data, std::size_t size);
void set_wipe_observer(WipeObserver observer) noexcept;

// Wipes a string's whole block, then empties it. The block is capacity() + 1 bytes:
// capacity() characters and the slot of the terminator after them (for a short text
// that is the small-string buffer inside the object). Growing the size to capacity()
// reaches every byte without writing past what the string lets us touch.
template <class Alloc>
void wipe(std::basic_string<char, std::char_traits<char>, Alloc>& text) noexcept {
    text.resize(text.capacity());  // within capacity: never reallocates
    wipe(text.data(), text.size() + 1);
    text.clear();
}

// Wipes what the string holds (its size) and empties it, keeping its block for the next
// use. For a buffer reused this way, whose every use ends here: the reserve beyond the
// size was wiped after an earlier use or never written, so clearing it again (and
// faulting in untouched pages) would only cost.
template <class Alloc>
void wipe_used(std::basic_string<char, std::char_traits<char>, Alloc>& text) noexcept {
    wipe(text.data(), text.size());
    text.clear();
}

// Wipes a vector's whole capacity, then empties it.
template <class T, class Alloc>
requires std::is_trivially_copyable_v<T>
void wipe(std::vector<T, Alloc>& items) noexcept {
    wipe(items.data(), items.capacity() * sizeof(T));
    items.clear();
}

template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// A vector has no small-buffer storage, so the allocator sees every byte it ever held.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// A string whose heap blocks are wiped when released, also the old block when it
// grows. Its small-string buffer lives inside the object, out of the allocator's
// reach: wipe() it before it goes.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

inline std::span<const std::uint8_t> as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(std::span<const std::uint8_t> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Text for secrets. Not a std::basic_string: its small-string buffer lives inside the
// object and keeps old characters after the text moves to the heap, out of the
// allocator's reach. This keeps its characters in a wiping vector with a trailing NUL.
class SecureString {
public:
    SecureString() { chars_.push_back('\0'); }
    explicit SecureString(std::string_view text) {
        chars_.reserve(text.size() + 1);
        chars_.assign(text.begin(), text.end());
        chars_.push_back('\0');
    }
    SecureString(const SecureString&) = default;
    SecureString& operator=(const SecureString&) = default;
    SecureString(SecureString&& other) noexcept : chars_(std::move(other.chars_)) { other.reset(); }
    SecureString& operator=(SecureString&& other) noexcept {
        if (this != &other) {
            chars_ = std::move(other.chars_);
            other.reset();
        }
        return *this;
    }

    std::size_t size() const noexcept { return chars_.empty() ? 0 : chars_.size() - 1; }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return chars_.data(); }
    char* data() noexcept { return chars_.data(); }
    const char* c_str() const noexcept { return chars_.data(); }
    std::string_view view() const noexcept { return {chars_.data(), size()}; }
    std::span<const std::uint8_t> bytes() const noexcept { return as_bytes(view()); }
    operator std::string_view() const noexcept { return view(); }

    void reserve(std::size_t n) { chars_.reserve(n + 1); }
    // New characters are NUL; fill them through data().
    void resize(std::size_t n) {
        chars_.resize(n + 1, '\0');
        chars_[n] = '\0';
    }
    void push_back(char c) {
        chars_.back() = c;
        chars_.push_back('\0');
    }
    void append(std::string_view text) {
        // Room for the terminator too, so that one append is at most one reallocation.
        if (chars_.capacity() < chars_.size() + text.size()) {
            chars_.reserve(std::max(chars_.size() + text.size(), chars_.capacity() * 2));
        }
        chars_.pop_back();
        chars_.insert(chars_.end(), text.begin(), text.end());
        chars_.push_back('\0');
    }
    // Wipes the characters and keeps the (wiped) capacity.
    void clear() noexcept {
        wipe(chars_.data(), chars_.capacity());
        // Only shrinks (the wiped terminator stays): never allocates.
        if (!chars_.empty()) chars_.erase(chars_.begin() + 1, chars_.end());
    }

    friend bool operator==(const SecureString& a, const SecureString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const SecureString& a, std::string_view b) noexcept { return a.view() == b; }

private:
    void reset() noexcept {
        chars_.clear();
        try {
            chars_.push_back('\0');
        } catch (...) {
        }
    }
    std::vector<char, WipingAllocator<char>> chars_;
};

// A fixed-size secret (a key, a shared secret) that is wiped when it leaves scope.
template <std::size_t N>
struct SecretArray {
    std::uint8_t bytes[N] = {};
    SecretArray() = default;
    SecretArray(const SecretArray&) = delete;
    SecretArray& operator=(const SecretArray&) = delete;
    ~SecretArray() { wipe(bytes, N); }
    std::uint8_t* data() noexcept { return bytes; }
    const std::uint8_t* data() const noexcept { return bytes; }
    static constexpr std::size_t size() noexcept { return N; }
    std::span<const std::uint8_t, N> span() const noexcept { return std::span<const std::uint8_t, N>(bytes); }
};

}  // namespace trelvik::secure
