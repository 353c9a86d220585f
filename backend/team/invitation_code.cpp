/*
 * Packs an invitation's four texts as JSON in Base64 behind a fixed prefix, and unpacks such a
 * code again with strict checks on its form. The hash and random helpers give lower-case hex, the
 * only form parse_code accepts for store, invitation and secret.
 */
#include "backend/team/invitation_code.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "backend/json.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend::team {

namespace {
constexpr std::string_view kPrefix = "TRELVIK-TEAM-1:";

std::string hex(const unsigned char* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // The high half of the byte comes first: 0xA7 becomes "a7".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// The size counts characters, two per byte. Upper-case digits are refused, so each value has just
// one accepted spelling.
bool plain_hex(std::string_view s, std::size_t size) {
    if (s.size() != size) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
}  // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return hex(digest, 32);
}

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    // RAND_bytes reports success only with 1. Anything else throws, as the buffer would then hold
    // zeros instead of random bytes.
    if (RAND_bytes(raw.data(), static_cast<int>(bytes)) != 1) throw std::runtime_error("random");
    return hex(raw.data(), raw.size());
}

std::string format_code(const InvitationCode& c) {
    Json body{{"address", c.address}, {"invitation", c.invitation}, {"secret", c.secret}, {"store", c.store}};
    JsonText text = dump(body);
    return std::string(kPrefix) + base64::encode(secure::as_bytes(std::string_view(text.data(), text.size())));
}

std::optional<InvitationCode> parse_code(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    auto bytes = base64::decode(text.substr(kPrefix.size()));
    if (!bytes) return std::nullopt;
    // Parsing without exceptions yields a discarded value on bad JSON, which the object check
    // below turns into nullopt.
    Json body = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    InvitationCode c;
    auto read = [&](const char* key, std::string& out) {
        auto v = text_member(body, key);
        if (!v || v->empty()) return false;
        out = std::string(*v);
        return true;
    };
    if (!body.is_object() || !read("address", c.address) || !read("store", c.store) ||
        !read("invitation", c.invitation) || !read("secret", c.secret))
        return std::nullopt;
    // These lengths stand for 16, 8 and 32 bytes. The address is only required not to be empty.
    if (!plain_hex(c.store, 32) || !plain_hex(c.invitation, 16) || !plain_hex(c.secret, 64)) return std::nullopt;
    return c;
}

}  // namespace trelvik::backend::team
