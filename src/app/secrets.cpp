/*
 * Copies text to the clipboard and later removes a copied secret. Secrets::copy arms the guard
 * with a digest and a deadline; Secrets::expire, given the current time, or Secrets::forget_shown
 * leads to clear_copied, which disarms it. Only the digest is kept for the comparison, not the
 * secret.
 */
#include "app/secrets.hpp"

#include <chrono>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "lib/secure/secure_memory.hpp"

namespace trelvik {

std::array<std::uint8_t, 32> sha256_digest(std::string_view text) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

Secrets::CopyResult Secrets::copy(std::string text, bool secret, Instant now) {
    CopyResult result;
    if (!clipboard) {
        result.message = "Zwischenablage ist nicht verfügbar.";
    } else if (std::optional<std::string> failure = clipboard->try_set_text(text)) {
        result.message = "Zwischenablage: " + *failure;
    } else if (secret) {
        // Must come before the wipe below, which destroys the text.
        clipboard_guard.digest = sha256_digest(text);
        clipboard_guard.deadline = now + std::chrono::seconds(30);
        result = {true, "Geheimnis für 30 Sekunden kopiert."};
    } else {
        // An earlier guard stays armed; if the clipboard now holds other text, the digests differ
        // and that text survives the deadline.
        result = {true, "Kopiert."};
    }
    secure::wipe(text);
    return result;
}

void Secrets::clear_copied() {
    const bool was_armed = clipboard_guard.deadline.has_value();
    // Disarmed before the clipboard is read, so a failed read is not tried again at the next
    // expire.
    clipboard_guard.deadline.reset();
    if (!was_armed || !clipboard) return;
    std::optional<std::string> current = clipboard->get_text();
    if (!current) return;
    const std::array<std::uint8_t, 32> digest = sha256_digest(*current);
    if (CRYPTO_memcmp(digest.data(), clipboard_guard.digest.data(), digest.size()) == 0)
        clipboard->try_set_text(std::string());
    secure::wipe(*current);
}

void Secrets::expire(Instant now) {
    if (clipboard_guard.deadline && now >= *clipboard_guard.deadline) clear_copied();
    if (now > revealed.deadline) revealed.wipe();
}

void Secrets::forget_passphrases() {
    passphrase.wipe();
    passphrase_repeat.wipe();
}

void Secrets::forget_shown() {
    clear_copied();
    revealed.wipe();
    copy_on_reveal_ = false;
}

}  // namespace trelvik
