/*
 * Fills three popups for SSH keys; the pages open and end them, and these functions only submit
 * the entries. An entry reports a click after closing its popup, and the caller then opens a form,
 * sends a request or starts a file dialogue directly.
 */
#include "vault/key_menus.hpp"

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "model/json_helpers.hpp"
#include "model/key_forms.hpp"

namespace trelvik {

namespace {

// A menu entry; clicking it closes the menu first.
bool entry(const char* id, std::string_view label, bool enabled = true) {
    // The copy gives ImGui a terminated string and lets the id be appended after "##", where it is
    // not displayed.
    const std::string text(label);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Selectable((text + "##" + id).c_str(), false);
    record_item(id, "menuitem", text);
    ImGui::EndDisabled();
    if (clicked) ImGui::CloseCurrentPopup();
    return clicked && enabled;
}

}  // namespace

void key_add_menu(PageContext app, const trelvik::Json* scope) {
    // With a scope the key is imported and assigned to that server, and the label says so.
    if (entry("key-import", scope ? "Importieren und zuordnen" : "Importieren")) app.pick_ssh_key_file(scope);
    if (entry("key-generate", "Ed25519 erzeugen")) app.dialogs().open_form(key_generate_form(scope, app.state()));
}

void key_context_menu(PageContext app, const trelvik::Json& key) {
    if (entry("key-edit", "Bearbeiten")) app.dialogs().open_form(key_edit_form(key));
    // Archiving sends its request at once; the other three entries open a form first.
    if (entry("key-archive", key_archive_label(key)))
        app.request("archive-key", {{"id", json_member_or_null(key, "id")}});
    if (entry("key-rotate", "Rotieren")) app.dialogs().open_form(key_rotate_form(key));
    if (entry("key-delete", "Lokal entfernen")) app.dialogs().open_form(key_delete_form(key));
}

void key_export_menu(PageContext app, const trelvik::Json& key, const KeyControls& controls) {
    const trelvik::Json id = json_member_or_null(key, "id");
    if (entry("key-export-public", "Öffentlich exportieren", controls.export_public)) app.export_public_key(key);
    if (entry("key-export-package", "Schlüsselpaket exportieren", controls.export_package))
        app.file_passphrase_form("Schlüsselpaket exportieren", "export-key", true, "qvkey",
                                 {{"id", id}, {"private", true}});
    if (entry("key-export-private", "Privaten Schlüssel exportieren", controls.export_private)) {
        // Remembers which form was open, with 0 for none, to detect below whether the call opened
        // a new one.
        const std::uint64_t before = app.dialogs().form ? app.dialogs().form->id : 0;
        app.file_passphrase_form("Privaten Schlüssel exportieren", "export-private-key", true, "key", {{"id", id}});
        // The hint goes only onto a newly opened export form. If form 7 was open before and still
        // is, its message stays untouched; if there was none and form 8 appears, it gets the text.
        // A form with the id 0 would be taken for no form, so ids have to start above it.
        if (app.dialogs().form && app.dialogs().form->id != before &&
            app.dialogs().form->action == "export-private-key")
            app.dialogs().form->message =
                "Passphrasengeschützte OpenSSH-Datei für SSH-Clients. Für ältere PEM-Formate stattdessen "
                "Schlüsselpaket exportieren wählen.";
    }
}

}  // namespace trelvik
