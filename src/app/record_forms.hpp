// The forms for a new or edited credential and note, put into the App's form slot.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

struct App;

void open_credential_form(App& app, const trelvik::Json& preset);
// A note of the selected server.
void open_note_form(App& app, const trelvik::Json& note);

}  // namespace trelvik
