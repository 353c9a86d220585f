#pragma once
// Random passwords for the credential form. Every chosen character class occurs at
// least once; the classic VNC mode gives 8 printable ASCII characters, the most that
// protocol's password uses.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

struct PasswordOptions {
    std::size_t length = 24;  // 8 to 256
    bool lower = true, upper = true, digits = true, symbols = true;
    bool vnc = false;
};

// A uniform random number below bound (bound > 0).
using RandomBelow = std::function<std::size_t(std::size_t bound)>;
std::size_t secure_random_below(std::size_t bound);

// nullopt when the options admit no password (no class chosen, length out of range).
std::optional<secure::SecureString> generate_password(const PasswordOptions& options,
                                                      const RandomBelow& random = secure_random_below);

}  // namespace trelvik::backend
