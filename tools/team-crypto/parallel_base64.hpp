#pragma once
// Padded Base64 of tens of megabytes, split over threads: the shared codec runs on
// segments that start at whole quanta, and only the last segment may be padded,
// so exactly the texts the codec accepts whole are accepted.
#include <cstdint>
#include <span>
#include <string_view>

namespace trelvik::team_crypto {

// Writes base64::encoded_size(data.size()) characters to out.
void encode_base64_parallel(std::span<const std::uint8_t> data, char* out);
// Writes base64::decoded_size(text) bytes to out (which the caller found to be a
// size); false for every text that base64::decode refuses.
bool decode_base64_parallel(std::string_view text, std::uint8_t* out);

}  // namespace trelvik::team_crypto
