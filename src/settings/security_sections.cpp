// Sicherheit: the idle lock, the master passphrase, the state of the operating
// system's lock monitoring, and the AI inventory grant.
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

namespace {

// Draws the two buttons as a row that breaks when the column is narrow. Each form is built in the
// frame of its click.
void lock_actions(Dialogs& dialogs, const trelvik::Json& context, const trelvik::Json& settings) {
    if (primary_button("Sperrzeit ändern")) dialogs.open_form(lock_time_form(settings, context));
    // Has to stand between the two buttons: it measures from the right edge of the last item
    // drawn. With that edge at 200, a spacing of 8 and a width of 180, the second button stays
    // beside the first if the column reaches 388 or more.
    same_row_if_fits(button_width("Master-Passphrase ändern"));
    if (framed_button("Master-Passphrase ändern")) dialogs.open_form(change_password_form());
}

}  // namespace

void lock_section(PageContext app) {
    const trelvik::Json& context = json_member_or_null(app.state(), "context");
    const trelvik::Json& settings = json_member_or_null(app.state(), "settings");
    section_heading("Arbeitsbereich sperren");
    // Without a sentence from the settings no label is drawn, and the buttons move up.
    if (const std::optional<std::string> sentence = idle_minutes_sentence(settings)) plain_label(*sentence);
    lock_actions(app.dialogs(), context, settings);
    const LockWatchNote note = lock_watch_note(app.status());
    // Incomplete monitoring gets the warning colour and an unsupported system the plain one. For
    // other values of the note no line appears.
    if (note == LockWatchNote::Incomplete) warning_label(lock_watch_text(note));
    else if (note == LockWatchNote::Unsupported) plain_label(lock_watch_text(note));
}

void mcp_catalog_section(PageContext app) {
    section_heading("Bestandsverwaltung per MCP");
    plain_label(
        "Ein freigegebener KI-Client kann Server, öffentliche Schlüsselzuordnungen und Notizen für diesen Bestand "
        "vorschlagen. Jeden Import bestätigst du in einer Vorschau.");
    if (plain_button("Bestandsverwaltung per MCP freigeben")) app.open_catalog_grant_form();
    // The first argument is the link's toolkit ID and its name in the access tree, so it stays the
    // same when the visible text is reworded.
    if (settings_link("all-grants", "Alle KI-Freigaben ansehen")) app.nav().open(Page::AllAiGrants);
}

}  // namespace trelvik
