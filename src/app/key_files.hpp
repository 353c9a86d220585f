// The file steps of the SSH key pages: choosing a key file to import and the
// public key export, each through the native file dialog.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

struct App;

// "SSH-Schlüssel wählen", then the import form for the chosen file, aimed at the
// scope server's SSH access (null: the store's key vault). A cancelled dialog
// changes nothing.
void pick_ssh_key_file(App& app, const trelvik::Json* scope);

// A save dialog suggesting "{name}.pub"; the chosen path goes to "export-public"
// at once.
void export_public_key(App& app, const trelvik::Json& key);

}  // namespace trelvik
