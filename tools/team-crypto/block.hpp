#pragma once
// Wiped memory of a fixed capacity whose bytes are not cleared when it is taken: the
// request's large buffers are written whole before they are read, and clearing tens of
// megabytes first would cost a pass of its own. Everything ever in use is wiped on release.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace trelvik::team_crypto {

class Block {
public:
    Block() = default;
    explicit Block(std::size_t capacity);
    ~Block() { release(); }
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    std::uint8_t* data() noexcept { return bytes_.get(); }
    const std::uint8_t* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    const std::uint8_t* begin() const noexcept { return data(); }
    const std::uint8_t* end() const noexcept { return data() + size_; }
    std::span<std::uint8_t> span() noexcept { return {data(), size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {data(), size_}; }
    // Within the capacity; bytes that come into use hold whatever was there before.
    void resize(std::size_t n);

private:
    void release() noexcept;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t touched_ = 0;  // bytes that may have been written: what release wipes
};

}  // namespace trelvik::team_crypto
