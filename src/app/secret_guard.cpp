#include "app/secret_guard.hpp"

#include <chrono>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "app/app.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"

namespace trelvik {

std::array<std::uint8_t, 32> sha256_digest(std::string_view text) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

void copy_to_clipboard(App& app, std::string text, bool secret) {
    if (!app.clipboard) {
        app.error_message = "Zwischenablage ist nicht verfügbar.";
    } else if (std::optional<std::string> failure = app.clipboard->try_set_text(text)) {
        app.error_message = "Zwischenablage: " + *failure;
    } else if (secret) {
        app.clipboard_guard.digest = sha256_digest(text);
        app.clipboard_guard.deadline = app.now() + std::chrono::seconds(30);
        app.info_message = "Geheimnis für 30 Sekunden kopiert.";
    } else {
        app.info_message = "Kopiert.";
    }
    secure::wipe(text);
}

void clear_copied_secret(App& app) {
    const bool was_armed = app.clipboard_guard.deadline.has_value();
    app.clipboard_guard.deadline.reset();
    if (!was_armed || !app.clipboard) return;
    std::optional<std::string> current = app.clipboard->get_text();
    if (!current) return;
    const std::array<std::uint8_t, 32> digest = sha256_digest(*current);
    if (CRYPTO_memcmp(digest.data(), app.clipboard_guard.digest.data(), digest.size()) == 0)
        app.clipboard->try_set_text(std::string());
    secure::wipe(*current);
}

void expire_secrets(App& app) {
    const Instant now = app.now();
    if (app.clipboard_guard.deadline && now >= *app.clipboard_guard.deadline) clear_copied_secret(app);
    if (now > app.revealed.deadline) app.revealed.wipe();
}

}  // namespace trelvik
