// What the lock screen decides, apart from drawing it: which face it shows, when
// the card may send, what a typed passphrase must satisfy, what Enter does, the
// layout numbers of the column and the request that unlocks or creates the store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/json/json.hpp"

namespace trelvik {

struct App;

enum class LockFace {
    Gate,     // no backend connection: offer to start it again
    Loading,  // connected, but no status has said whether a store exists
    SetUp,    // no store yet: passphrase and repeat
    Unlock,   // a store exists: passphrase
};

LockFace lock_face(const App& app);

// An "unlock" request is out and unanswered.
bool lock_busy(const App& app);

// Not busy, no dialog of any kind open and no AI approval waiting.
bool lock_can_submit(const App& app);

// The message that stops a submission, or none when the texts may be sent.
// Set-up counts characters (Unicode scalar values), not bytes.
std::optional<std::string> passphrase_problem(bool exists, std::string_view passphrase, std::string_view repeat);

// The number of Unicode scalar values in UTF-8 text; a byte that does not start a
// valid sequence counts as one.
std::size_t count_characters(std::string_view text);

// Validates, then sends "unlock" and wipes both passphrase texts; a validation
// failure only sets the error line and keeps the texts. True when sent.
bool submit_lock_card(App& app, bool exists);

// Wipes both passphrase texts and the toolkit's leftover copies of edited text.
// With `end_text_edit` (a lock, an unlock) the active text edit ends as well: an
// editor still active would write its live copy of the old text back into the
// field at the next keystroke.
void wipe_passphrases(App& app, bool end_text_edit);

// Enter in the card. `enter` means Enter was pressed in this frame while one of
// the card's fields gave up the keyboard.
struct EnterOutcome {
    bool submit = false;
    bool focus_repeat = false;  // move on to the empty repeat field instead
};
// `setting_up`: the card has the repeat field. `pressed`: Enter was pressed this
// frame. `left_first` / `left_repeat`: the field lost keyboard focus this frame.
EnterOutcome lock_enter(bool setting_up, bool pressed, bool left_first, bool left_repeat, bool repeat_empty);

// Column width, space above it and the card's side margins for the area the lock
// screen has.
struct LockLayout {
    float column_width = 0;
    float top_space = 0;
    float card_side_margin = 0;
};
LockLayout lock_layout(float available_width, float available_height);

}  // namespace trelvik
