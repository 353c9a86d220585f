/*
 * Draws passwords from OpenSSL's random bytes. generate_password collects the chosen character
 * classes, places one character of each, fills up from all of them together and shuffles; every
 * draw goes through the RandomBelow it is given, so a caller can supply its own source.
 */
#include "backend/generators/password_generator.hpp"

#include <stdexcept>
#include <string_view>
#include <vector>

#include <openssl/rand.h>

namespace trelvik::backend {

namespace {
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
// Quotes, the backslash and the backtick are left out.
constexpr std::string_view kSymbols = "!#$%&()*+,-./:;<=>?@[]^_{|}~";
}  // namespace

std::size_t secure_random_below(std::size_t bound) {
    // Rejection sampling: no modulo bias.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % bound);
    for (;;) {
        std::uint64_t r = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) throw std::runtime_error("no randomness");
        if (r < limit) return static_cast<std::size_t>(r % bound);
    }
}

std::optional<secure::SecureString> generate_password(const PasswordOptions& options, const RandomBelow& random) {
    std::vector<std::string_view> classes;
    std::size_t length = options.length;
    if (options.vnc) {
        classes = {kLower, kUpper, kDigits};
        // This mode ignores the requested length and class flags.
        length = 8;
    } else {
        if (options.lower) classes.push_back(kLower);
        if (options.upper) classes.push_back(kUpper);
        if (options.digits) classes.push_back(kDigits);
        if (options.symbols) classes.push_back(kSymbols);
    }
    if (classes.empty() || length < 8 || length > 256 || length < classes.size()) return std::nullopt;
    std::string alphabet;
    for (auto c : classes) alphabet += c;

    secure::SecureString out;
    out.resize(length);
    char* p = out.data();
    // One character of each class first, the rest from the whole alphabet, then a shuffle.
    for (std::size_t i = 0; i < classes.size(); ++i) p[i] = classes[i][random(classes[i].size())];
    for (std::size_t i = classes.size(); i < length; ++i) p[i] = alphabet[random(alphabet.size())];
    // Without this shuffle the first characters would reveal their class by position. The draw is
    // below i + 1, so a character may also stay where it is.
    for (std::size_t i = length - 1; i > 0; --i) std::swap(p[i], p[random(i + 1)]);
    return out;
}

}  // namespace trelvik::backend
