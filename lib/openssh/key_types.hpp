#pragma once
// The key types whose private records this reader can walk: the fields each record has
// after its type name, and which of them make up the public key blob.
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/openssh/wire.hpp"

namespace trelvik::openssh {

struct KeyRecord {
    std::span<const std::uint8_t> bytes;  // type name through the last private field
    std::string_view type;
    std::span<const std::uint8_t> public_blob_fields[4];
    std::size_t public_field_count = 0;
};

// Whether the blob is a public key of a supported type, with exactly that type's fields.
bool is_supported_public_blob(std::span<const std::uint8_t> public_blob);

// Reads one private key record (type name and private fields, not the comment) from
// the reader's position; false for an unknown type or a truncated or malformed record.
bool read_key_record(WireReader& reader, KeyRecord& record);

// Whether `public_blob` is exactly the public key that the record's private fields hold.
bool record_matches_public_blob(const KeyRecord& record, std::span<const std::uint8_t> public_blob);

}  // namespace trelvik::openssh
