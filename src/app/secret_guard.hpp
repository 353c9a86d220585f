// Every copy to the system clipboard goes through copy_to_clipboard. A secret
// copy arms the guard, which later empties the clipboard, but only when it
// still holds that very secret (compared by SHA-256).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvik {

struct App;

// Takes the text over and wipes it before returning, on every path. Reports on
// the App's info or error line.
void copy_to_clipboard(App& app, std::string text, bool secret);

// Disarms the guard; empties the clipboard when it was armed and the clipboard
// still holds the secret. Reports nothing.
void clear_copied_secret(App& app);

// After every batch of backend events: the guard at or after its deadline, the
// revealed secret strictly after its deadline.
void expire_secrets(App& app);

std::array<std::uint8_t, 32> sha256_digest(std::string_view text);

}  // namespace trelvik
