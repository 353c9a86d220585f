#include "lib/openssh/key_types.hpp"

#include <algorithm>

#include "lib/openssh/wire.hpp"

namespace trelvik::openssh {
namespace {

enum class Field : std::uint8_t { string, byte };

struct KeyLayout {
    std::string_view type;
    std::size_t field_count;
    Field fields[6];
    std::size_t public_count;
    std::uint8_t public_fields[4];  // indices into fields, in blob order
};

constexpr Field S = Field::string;
constexpr Field B = Field::byte;

constexpr KeyLayout kLayouts[] = {
    {"ssh-ed25519", 2, {S, S}, 1, {0}},                // public key; seed and public key
    {"ssh-rsa", 6, {S, S, S, S, S, S}, 2, {1, 0}},     // n e d iqmp p q; the blob holds e n
    {"ssh-dss", 5, {S, S, S, S, S}, 4, {0, 1, 2, 3}},  // p q g y x
    {"ecdsa-sha2-nistp256", 3, {S, S, S}, 2, {0, 1}},  // curve, point, scalar
    {"ecdsa-sha2-nistp384", 3, {S, S, S}, 2, {0, 1}},
    {"ecdsa-sha2-nistp521", 3, {S, S, S}, 2, {0, 1}},
    {"sk-ssh-ed25519@openssh.com", 5, {S, S, B, S, S}, 2, {0, 1}},  // key, application, flags, handle, reserved
    {"sk-ecdsa-sha2-nistp256@openssh.com", 6, {S, S, S, B, S, S}, 3, {0, 1, 2}},
};

const KeyLayout* find_layout(std::string_view type) {
    for (const auto& l : kLayouts) {
        if (l.type == type) return &l;
    }
    return nullptr;
}

std::string_view text(std::span<const std::uint8_t> bytes) { return secure::as_text(bytes); }

// The fields that the type itself pins down.
bool fields_consistent(std::string_view type, std::span<const std::uint8_t>* values) {
    if (type == "ssh-ed25519") {
        return values[0].size() == 32 && values[1].size() == 64 &&
               std::equal(values[0].begin(), values[0].end(), values[1].begin() + 32);
    }
    if (type.starts_with("ecdsa-sha2-")) return text(values[0]) == type.substr(11);
    if (type == "sk-ssh-ed25519@openssh.com") return values[0].size() == 32;
    if (type == "sk-ecdsa-sha2-nistp256@openssh.com") return text(values[0]) == "nistp256";
    return true;
}

}  // namespace

bool is_supported_public_blob(std::span<const std::uint8_t> public_blob) {
    WireReader blob(public_blob);
    std::string_view type;
    if (!blob.string(type)) return false;
    const KeyLayout* layout = find_layout(type);
    if (layout == nullptr) return false;
    for (std::size_t i = 0; i < layout->public_count; ++i) {
        std::span<const std::uint8_t> field;
        if (!blob.string(field)) return false;
    }
    return blob.at_end();
}

bool read_key_record(WireReader& reader, KeyRecord& record) {
    std::span<const std::uint8_t> start = reader.rest();
    std::size_t at = reader.position();
    std::string_view type;
    if (!reader.string(type)) return false;
    const KeyLayout* layout = find_layout(type);
    if (layout == nullptr) return false;
    std::span<const std::uint8_t> values[6];
    for (std::size_t i = 0; i < layout->field_count; ++i) {
        bool read = layout->fields[i] == Field::string ? reader.string(values[i]) : reader.raw(1, values[i]);
        if (!read) return false;
    }
    if (!fields_consistent(type, values)) return false;
    record.type = type;
    record.bytes = start.first(reader.position() - at);
    record.public_field_count = layout->public_count;
    for (std::size_t i = 0; i < layout->public_count; ++i)
        record.public_blob_fields[i] = values[layout->public_fields[i]];
    return true;
}

bool record_matches_public_blob(const KeyRecord& record, std::span<const std::uint8_t> public_blob) {
    WireReader blob(public_blob);
    std::string_view type;
    if (!blob.string(type) || type != record.type) return false;
    for (std::size_t i = 0; i < record.public_field_count; ++i) {
        std::span<const std::uint8_t> field;
        const auto& want = record.public_blob_fields[i];
        if (!blob.string(field) || !std::equal(field.begin(), field.end(), want.begin(), want.end())) return false;
    }
    return blob.at_end();
}

}  // namespace trelvik::openssh
