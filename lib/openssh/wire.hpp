#pragma once
// The SSH wire encoding used inside OpenSSH key files: big-endian uint32, single bytes
// and length-prefixed strings. The reader never reads past its span.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::openssh {

class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> data) noexcept : data_(data) {}
    bool u8(std::uint8_t& out) noexcept;
    bool u32(std::uint32_t& out) noexcept;
    bool string(std::span<const std::uint8_t>& out) noexcept;
    bool string(std::string_view& out) noexcept;
    bool raw(std::size_t size, std::span<const std::uint8_t>& out) noexcept;
    bool at_end() const noexcept { return pos_ == data_.size(); }
    std::size_t position() const noexcept { return pos_; }
    std::span<const std::uint8_t> rest() const noexcept { return data_.subspan(pos_); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

class WireWriter {
public:
    explicit WireWriter(secure::SecureBytes& out) noexcept : out_(out) {}
    void u8(std::uint8_t value);
    void u32(std::uint32_t value);
    void string(std::span<const std::uint8_t> value);
    void string(std::string_view value);
    void raw(std::span<const std::uint8_t> value);

private:
    secure::SecureBytes& out_;
};

}  // namespace trelvik::openssh
