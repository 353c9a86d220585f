// Base64 of outside texts: decoding is strict, so whatever decodes must encode back to the
// very same text, and any bytes must survive encode then decode.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "lib/base64/base64.hpp"

using trelvik::base64::Padding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (Padding padding : {Padding::padded, Padding::unpadded}) {
        const auto decoded = trelvik::base64::decode(text, padding);
        const auto expected = trelvik::base64::decoded_size(text, padding);
        if (decoded) {
            if (!expected || *expected != decoded->size()) std::abort();
            const std::span<const std::uint8_t> bytes(decoded->data(), decoded->size());
            if (trelvik::base64::encode(bytes, padding) != text) std::abort();
        }
        const std::string encoded = trelvik::base64::encode(std::span<const std::uint8_t>(data, size), padding);
        const auto back = trelvik::base64::decode(encoded, padding);
        if (!back || back->size() != size || (size != 0 && std::memcmp(back->data(), data, size) != 0)) std::abort();
    }
    return 0;
}
