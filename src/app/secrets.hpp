// The secrets the App holds for a while: the lock card's two passphrase
// texts, the revealed secret, and the guard of a secret copied to the system
// clipboard (which empties the clipboard later, but only while it still holds
// that very secret, compared by SHA-256).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/secure/secret_text.hpp"
#include "model/secret_slots.hpp"
#include "platform/clipboard.hpp"
#include "platform/clock.hpp"

namespace trelvik {

struct Secrets {
    secure::SecretText passphrase;
    secure::SecretText passphrase_repeat;
    RevealedSecret revealed;
    ClipboardGuard clipboard_guard;
    Clipboard* clipboard = nullptr;  // absent when the system clipboard is unavailable

    struct CopyResult {
        bool copied = false;
        std::string message;  // the info text when copied, else the error text
    };
    // Puts the text on the clipboard and wipes it, on every path; a secret arms
    // the guard for 30 s.
    CopyResult copy(std::string text, bool secret, Instant now);
    // Disarms the guard; empties the clipboard when it was armed and the
    // clipboard still holds the secret.
    void clear_copied();
    // The guard at or after its deadline, the revealed secret strictly after its.
    void expire(Instant now);
    // Wipes both passphrase texts.
    void forget_passphrases();
    // What was shown or copied goes: the clipboard as above and the revealed
    // secret; a pending copy on reveal is called off.
    void forget_shown();

    // Whether the next revealed credential goes to the clipboard instead of being shown.
    void reveal_next(bool to_clipboard) { copy_on_reveal_ = to_clipboard; }
    bool copy_on_reveal() const { return copy_on_reveal_; }
    // The reveal's answer came: where it goes, asked once.
    bool take_copy_on_reveal() { return std::exchange(copy_on_reveal_, false); }

private:
    bool copy_on_reveal_ = false;
};

std::array<std::uint8_t, 32> sha256_digest(std::string_view text);

}  // namespace trelvik
