/*
 * Derives what the lock card shows and allows from the App's connection, status and dialogs, and
 * sends its passphrase. submit_lock_card is the path to the backend: passphrase_problem checks the
 * typed texts, the request takes a copy, and the fields are then forgotten. lock_enter and
 * lock_layout depend on their arguments alone.
 */
#include "app/lock_card_model.hpp"

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "model/json_helpers.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

constexpr std::size_t kMinCharacters = 12;
constexpr std::size_t kMaxCharacters = 1024;

}  // namespace

LockFace lock_face(const App& app) {
    if (!app.conn.bridge) return LockFace::Gate;
    const trelvik::Json& exists = json_member_or_null(json_member_or_null(app.status, "workspace"), "exists");
    // Anything but a boolean means the answer is still unknown; taking it for false would offer to
    // create a store where one may exist.
    if (!exists.is_boolean()) return LockFace::Loading;
    return exists.get<bool>() ? LockFace::Unlock : LockFace::SetUp;
}

bool lock_busy(const App& app) { return app.conn.waiting_for("unlock"); }

bool lock_can_submit(const App& app) {
    if (lock_busy(app) || app.dialogs.modal_open() || app.secrets.revealed.shown()) return false;
    const trelvik::Json& pending = json_member_or_null(json_member_or_null(app.status, "broker"), "pending");
    return !(pending.is_array() && !pending.empty());
}

// Walks from lead byte to lead byte: the lead's top bits give the expected length, and the
// following bytes must have the form 10xxxxxx. "aä" is 61 C3 A4: 61 counts one, C3 announces two
// bytes and A4 fits, so the result is 2.
std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 1;
        // A sequence cut short or with a stray byte inside counts its lead byte alone.
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        i += length;
        ++count;
    }
    return count;
}

std::optional<std::string> passphrase_problem(bool exists, std::string_view passphrase, std::string_view repeat) {
    // For an existing store only an empty text is stopped here; the length limits and the repeat
    // apply to a new one.
    if (exists) {
        if (passphrase.empty()) return "Gib deine Master-Passphrase ein.";
        return std::nullopt;
    }
    // Twelve "ä" take 24 bytes but count as 12 characters, so they just reach the minimum.
    const std::size_t characters = count_characters(passphrase);
    if (characters < kMinCharacters || characters > kMaxCharacters)
        return "Die Master-Passphrase muss 12 bis 1.024 Zeichen enthalten.";
    if (passphrase != repeat) return "Die Passphrasen stimmen nicht überein.";
    return std::nullopt;
}

bool submit_lock_card(App& app, bool exists) {
    if (std::optional<std::string> problem =
            passphrase_problem(exists, app.secrets.passphrase, app.secrets.passphrase_repeat)) {
        app.error_message = std::move(*problem);
        return false;
    }
    app.error_message.clear();
    // Built member by member: the passphrase is copied once, straight into its
    // place, rather than moved through temporaries that would leave short texts behind.
    trelvik::Json params = trelvik::Json::object();
    params["create"] = !exists;
    // view() refers to the field's own text, so this copy has to be made before the fields are
    // forgotten below.
    params["password"] = app.secrets.passphrase.view();
    app.dispatch_request("unlock", std::move(params));
    // Whatever became of the request, the typed texts are gone now.
    app.secrets.forget_passphrases();
    // True says the texts passed the check and the request was handed over, not that the store
    // opened.
    return true;
}

void wipe_passphrases(App& app, bool end_text_edit) {
    app.secrets.forget_passphrases();
    // The namespace is needed: the bool parameter of the same name hides the function.
    if (end_text_edit) trelvik::end_text_edit();
    wipe_text_edit_leftovers();
}

EnterOutcome lock_enter(bool setting_up, bool pressed, bool left_first, bool left_repeat, bool repeat_empty) {
    EnterOutcome outcome;
    const bool enter_first = pressed && left_first;
    if (!setting_up) {
        outcome.submit = enter_first;
        return outcome;
    }
    // Enter in the first field moves on while the repeat is empty; once it has text, Enter in
    // either field submits, and a mismatch is left to passphrase_problem.
    if (enter_first && repeat_empty) {
        outcome.focus_repeat = true;
        return outcome;
    }
    outcome.submit = pressed && (left_first || left_repeat);
    return outcome;
}

// For 800 by 900 the column is capped at 496 and the margin is 24; the space is 420 * 0.38 =
// 159.6, rounded to 159.59375. At a height of 480 or less the space is 0.
LockLayout lock_layout(float available_width, float available_height) {
    LockLayout layout;
    layout.column_width = std::clamp(available_width - 16.0f, 1.0f, 496.0f);
    const float space = std::clamp((available_height - 480.0f) * 0.38f, 0.0f, 160.0f);
    // Snaps to steps of 1/32, which a float holds exactly.
    layout.top_space = std::round(space * 32.0f) / 32.0f;
    layout.card_side_margin = layout.column_width < 360.0f ? 14.0f : 24.0f;
    return layout;
}

}  // namespace trelvik
