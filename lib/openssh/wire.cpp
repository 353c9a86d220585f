#include "lib/openssh/wire.hpp"

namespace trelvik::openssh {

bool WireReader::u8(std::uint8_t& out) noexcept {
    if (data_.size() - pos_ < 1) return false;
    out = data_[pos_++];
    return true;
}

bool WireReader::u32(std::uint32_t& out) noexcept {
    if (data_.size() - pos_ < 4) return false;
    out = (std::uint32_t{data_[pos_]} << 24) | (std::uint32_t{data_[pos_ + 1]} << 16) |
          (std::uint32_t{data_[pos_ + 2]} << 8) | std::uint32_t{data_[pos_ + 3]};
    pos_ += 4;
    return true;
}

bool WireReader::raw(std::size_t size, std::span<const std::uint8_t>& out) noexcept {
    if (data_.size() - pos_ < size) return false;
    out = data_.subspan(pos_, size);
    pos_ += size;
    return true;
}

bool WireReader::string(std::span<const std::uint8_t>& out) noexcept {
    std::size_t start = pos_;
    std::uint32_t size = 0;
    if (!u32(size) || !raw(size, out)) {
        pos_ = start;
        return false;
    }
    return true;
}

bool WireReader::string(std::string_view& out) noexcept {
    std::span<const std::uint8_t> bytes;
    if (!string(bytes)) return false;
    out = secure::as_text(bytes);
    return true;
}

void WireWriter::u8(std::uint8_t value) { out_.push_back(value); }

void WireWriter::u32(std::uint32_t value) {
    out_.push_back(static_cast<std::uint8_t>(value >> 24));
    out_.push_back(static_cast<std::uint8_t>(value >> 16));
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
    out_.push_back(static_cast<std::uint8_t>(value));
}

void WireWriter::string(std::span<const std::uint8_t> value) {
    u32(static_cast<std::uint32_t>(value.size()));
    raw(value);
}

void WireWriter::string(std::string_view value) { string(secure::as_bytes(value)); }

void WireWriter::raw(std::span<const std::uint8_t> value) { out_.insert(out_.end(), value.begin(), value.end()); }

}  // namespace trelvik::openssh
