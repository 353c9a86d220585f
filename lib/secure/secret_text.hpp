#pragma once
// A text buffer for values that may be secrets (form fields, passwords). Every byte
// it ever held is overwritten before its memory goes back: on destruction, when it
// grows into a new block and on wipe(). It is always NUL-terminated and exposes its
// whole reserved block, so a text editor can edit it in place and grow it through
// reserve() without leaving copies behind.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace trelvik::secure {

class SecretText {
public:
    SecretText() = default;
    SecretText(std::string_view text);  // NOLINT: implicit, a field value is given as text
    SecretText(const char* text) : SecretText(std::string_view(text)) {}
    SecretText(const SecretText& other);
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(const SecretText& other);
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText& operator=(std::string_view text);
    SecretText& operator=(const char* text) { return *this = std::string_view(text); }
    ~SecretText();

    std::string_view view() const { return {data_ ? data_ : "", size_}; }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }
    const char* c_str() const { return data_ ? data_ : ""; }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    // The whole block, NUL terminator included: capacity() + 1 bytes (none while
    // nothing was ever stored, then data() is nullptr).
    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

    // Grows the block to hold at least `capacity` bytes plus the terminator; the old
    // block is wiped before it is freed.
    void reserve(std::size_t capacity);
    // After an editor wrote into data(): the new length (clamped to capacity()).
    // Bytes after it are zeroed, so no stale tail of an earlier text remains.
    void set_size(std::size_t size);
    // Zeros the whole block and sets the length to 0; the block is kept.
    void wipe();
    // Wipes and frees the block.
    void release();

    friend bool operator==(const SecretText& a, const SecretText& b) { return a.view() == b.view(); }
    friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SecretText& a, const char* b) { return a.view() == std::string_view(b); }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // usable bytes, the terminator not counted
};

inline std::ostream& operator<<(std::ostream& out, const SecretText& text) { return out << text.view(); }

}  // namespace trelvik::secure
