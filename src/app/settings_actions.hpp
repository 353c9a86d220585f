// What the buttons of the settings sections do to the App: the file dialogs in
// front of the backup, restore and inventory forms, and the update check and
// download. The forms themselves are built in model/settings_forms.
#pragma once

namespace trelvik {

struct App;

// Save dialog for a backup file, then the passphrase form "backup" of the open store.
void open_backup_form(App& app);
// Open dialog for a backup file, then the passphrase form "preview-backup".
void open_backup_check_form(App& app);
// Save dialog (default name "Trelvik-Inventar.json"), then the confirmation form
// "export-inventory". A cancelled dialog does nothing.
void open_inventory_export(App& app);
// Forgets the last result and error and asks for "check-update".
void start_update_check(App& app);
// Save dialog named after the offered package, then "download-update".
void start_update_download(App& app);

}  // namespace trelvik
