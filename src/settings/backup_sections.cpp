// Sicherungen: backing up and restoring the store by hand, the previous state,
// the recovery inventory, and the plan of automatic backups.
#include <imgui.h>

#include "app/page_context.hpp"
#include "look/dialog_parts.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "model/settings_forms.hpp"
#include "model/settings_view.hpp"
#include "settings/settings_page.hpp"
#include "settings/settings_widgets.hpp"

namespace trelvik {

using namespace settings_ui;

// Runs each frame as the left column of the backups page. A button call returns true in the frame
// it is clicked, so the form it guards opens once per click and nothing about it is remembered
// here.
void backup_section(PageContext app) {
    const trelvik::Json& context = json_member_or_null(app.state(), "context");
    const trelvik::Json& settings = json_member_or_null(app.state(), "settings");
    section_heading("Bestand sichern");
    weak_label(json_string(context, "name"));
    plain_label(
        "Die Sicherung enthält Server, Schlüssel, Zugänge, Dokumentation, Anhänge und Protokolle. KI-Freigaben "
        "werden nicht übertragen.");
    if (primary_button("Sicherung erstellen")) app.open_backup_form();
    // `at` and `path` are read only when `present` is set; without a recorded backup the weak
    // sentence takes the place of all three labels.
    const LastBackup last = last_backup(settings);
    if (last.present) {
        strong_label("Letzte erfolgreiche Sicherung");
        plain_label(last.at);
        mono_label(last.path);
    } else {
        weak_label("Noch keine erfolgreiche Sicherung für diesen Bestand.");
    }

    // The 16 points come on top of the usual spacing. With a spacing of 8 the gap item is 8 high
    // and has 8 above and below it, 24 in total.
    vertical_gap(16);
    section_heading("Wiederherstellung");
    if (plain_button("Sicherung prüfen / wiederherstellen")) app.open_backup_check_form();
    if (framed_button("Vorherigen verschlüsselten Stand prüfen")) app.dialogs().open_form(previous_state_form());
    if (framed_button("Wiederherstellungsinventar exportieren")) app.open_inventory_export();
}

// The right column of the same page. The plan is worked out anew from the settings and the live
// status in each frame, so a change in either shows without any refresh call.
void auto_backup_section(PageContext app) {
    section_heading("Automatische Sicherungen");
    const trelvik::Json settings = json_member_or_null(app.state(), "settings");
    const trelvik::Json& context = json_member_or_null(app.state(), "context");
    const AutoBackupPlan plan = auto_backup_plan(settings, app.status());
    if (plan.on) {
        weak_label("Sicherungsordner");
        mono_label(plan.directory);
        weak_label("Nächster Termin");
        plain_label(plan.next_run);
    } else {
        plain_label("Für diesen Bestand ausgeschaltet.");
    }
    // Tested apart from `plan.on`, so an error is shown even when the plan is switched off. The
    // retry button exists only along with an error, and its request carries an empty object.
    if (!plan.error.empty()) {
        error_label(auto_backup_error_text(plan.error));
        if (plain_button("Erneut versuchen")) app.request("retry-backup", trelvik::Json::object());
    }
    // The form is built on the click, from the settings and context of that frame.
    if (plain_button("Sicherungsplan bearbeiten")) app.dialogs().open_form(backup_plan_form(settings, context));
    weak_label("Der Plan läuft, solange der Tresor entsperrt ist.");
}

}  // namespace trelvik
