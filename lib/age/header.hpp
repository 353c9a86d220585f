#pragma once
// The age v1 header: the version line, the recipient stanzas and the MAC line.
// Parsing is strict (canonical Base64, 64-column body lines, visible-ASCII
// arguments), so one header has exactly one text and the MAC covers it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::age {

// The payload starts with this nonce, right after the header.
inline constexpr std::size_t kPayloadNonceSize = 16;

struct Stanza {
    std::string type;
    std::vector<std::string> args;
    secure::SecureBytes body;
};

struct Header {
    std::vector<Stanza> stanzas;
    std::array<std::uint8_t, 32> mac{};
    std::size_t mac_covered = 0;    // the MAC covers file[0, mac_covered): up to and including "---"
    std::size_t payload_start = 0;  // first byte after the MAC line
};

// False if the file does not start with a well-formed age v1 header.
bool parse_header(std::span<const std::uint8_t> file, Header& out);

// The header text up to and including "---", which is what the MAC covers.
std::string header_without_mac(const std::vector<Stanza>& stanzas);

// HMAC-SHA-256 of the header text under the key derived from the file key.
std::array<std::uint8_t, 32> header_mac(std::span<const std::uint8_t, 16> file_key,
                                        std::span<const std::uint8_t> covered);

}  // namespace trelvik::age
