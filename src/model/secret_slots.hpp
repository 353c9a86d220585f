// The two App slots that hold a secret for a limited time: the clipboard guard
// (which secret we put on the clipboard, and until when it may stay there) and
// the revealed secret shown by the secret dialog.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace trelvik {

struct ClipboardGuard {
    std::array<std::uint8_t, 32> digest{};  // SHA-256 of the copied secret; meaningful while armed
    std::optional<Instant> deadline;        // armed exactly while present

    bool armed() const { return deadline.has_value(); }
};

struct RevealedSecret {
    std::string text;  // wiped whenever it is replaced or cleared
    Instant deadline{};

    RevealedSecret() = default;
    RevealedSecret(const RevealedSecret&) = delete;
    RevealedSecret& operator=(const RevealedSecret&) = delete;
    ~RevealedSecret() { wipe(); }

    // Wipes the previous text, takes the new one and restarts the 15 s.
    void replace(std::string next, Instant now);
    // Zeros the whole buffer and empties the text; the deadline stays.
    void wipe() noexcept;
    bool shown() const { return !text.empty(); }
};

}  // namespace trelvik
