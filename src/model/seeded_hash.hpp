// A string hasher with a random key of its own, so that the App's hash
// containers cannot be driven into long collision chains by chosen texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvik {

class SeededStringHash {
public:
    using is_transparent = void;

    // Draws a fresh key from the system's random source.
    SeededStringHash();
    // A fixed key, for checking the hash against published values.
    explicit SeededStringHash(std::array<std::uint64_t, 2> key) : key_(key) {}

    std::size_t operator()(std::string_view text) const noexcept;

private:
    std::array<std::uint64_t, 2> key_{};
};

}  // namespace trelvik
