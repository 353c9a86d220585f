// The window while the store is locked: the workspace gate without a backend, a
// loading line until the backend tells whether a store exists, and the card that
// sets up a new store or unlocks the existing one. What it decides lives in
// lock_card_model.hpp; this file draws it.
#pragma once

#include <string>

#include <imgui.h>

#include "lib/secure/secret_text.hpp"

namespace trelvik {

class ShellContext;

// A card's content box, in screen coordinates: what its content is centred in
// and wrapped at.
struct CardBox {
    float left = 0;
    float width = 0;
};

// The whole lock screen, drawn into the current (locked central) panel.
void locked_panel(ShellContext app);

// The card's content: gate, loading line or lock_card.
void workspace_gate(ShellContext app, const CardBox& card, ImU32 danger);

// The set-up (`exists` false) or unlock card.
void lock_card(ShellContext app, const CardBox& card, bool exists);

// What a passphrase field reports about its input this frame.
struct FieldResponse {
    bool changed = false;
    bool deactivated = false;  // the input gave up the keyboard
};

// A labelled, masked single-line input over `text`, as wide as the card.
// `text` keeps the only copy: when it grows its old block is zeroed, and the
// toolkit's own copies are zeroed when the input is left.
FieldResponse passphrase_field(const CardBox& card, const char* label, const char* hint, secure::SecretText& text);

// The two secondary actions under the card, disabled unless the card may send.
void lock_card_links(ShellContext app, const CardBox& card, bool exists);

}  // namespace trelvik
