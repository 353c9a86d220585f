/*
 * Checks the texts and the form shown before an import is applied. import_summary_text describes
 * one replaced server, replace_servers_form gathers such summaries into its message and adds a
 * credential choice where needed, and the preview functions word the counts and consequences for
 * each kind of package. Expected lines are picked by position, so their order is part of what is
 * checked.
 */
#include "model/import_preview.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(ImportPreview, SummaryTextOfAReplacedServer) {
    const json entry = {{"name", "web"},
                        {"localNotes", 2},
                        {"packageNotes", 3},
                        {"localRepositories", 0},
                        {"packageRepositories", 1},
                        {"localCredentials", 4},
                        {"packageCredentials", 5},
                        {"additionalCredentials", 1},
                        {"detachedCredentials", 0}};
    // Each pair reads local count, arrow, package count: 2 local and 3 packaged notes give "2 →
    // 3".
    EXPECT_EQ(import_summary_text(entry),
              "web\nNotizen 2 → 3 · Git-Repositories 0 → 1\nLokale Zugänge: 4 · Im Paket: 5 · Davon zusätzlich: 1 · "
              "Beim Behalten entfallende Git-Zuordnungen: 0");
    // A missing count is printed as "null" rather than 0, and a missing name leaves its line
    // empty.
    json missing = entry;
    missing.erase("additionalCredentials");
    missing.erase("name");
    EXPECT_EQ(import_summary_text(missing),
              "\nNotizen 2 → 3 · Git-Repositories 0 → 1\nLokale Zugänge: 4 · Im Paket: 5 · Davon zusätzlich: null · "
              "Beim Behalten entfallende Git-Zuordnungen: 0");
}

// The choice between keeping and removing credentials appears only if some server has local ones,
// and it starts at "keep".
TEST(ImportPreview, ReplaceFormOffersTheCredentialChoiceOnlyWithLocalCredentials) {
    const json preview = {{"id", 7}};
    // Counts of 2, 1 and -4 give the 3 in the option label: the negative count adds nothing
    // instead of lowering the sum.
    const std::vector<json> with_local = {{{"name", "a"}, {"localCredentials", 2}},
                                          {{"name", "b"}, {"localCredentials", 1}},
                                          {{"name", "c"}, {"localCredentials", -4}}};
    Form form = replace_servers_form(preview, with_local);
    EXPECT_EQ(form.title, "Vorhandene Server ersetzen");
    EXPECT_EQ(form.action, "apply-import");
    ASSERT_EQ(form.fields.size(), 1u);
    EXPECT_EQ(form.fields[0].key, "credentialMode");
    EXPECT_EQ(form.fields[0].value.view(), "keep");
    ASSERT_EQ(form.fields[0].options.size(), 2u);
    EXPECT_EQ(form.fields[0].options[1].label, "Alle 3 lokalen Zugänge entfernen und nur Paket-Zugänge übernehmen");
    // The lines below dereference the message.
    ASSERT_TRUE(form.message);
    EXPECT_EQ(form.message->substr(0, 40), "Die Serverdaten werden durch die Paketve");
    // Each server's summary follows a blank line and begins with its name.
    EXPECT_NE(form.message->find("Paketinhalt.\n\na\n"), std::string::npos);
    EXPECT_NE(form.message->find("\n\nb\n"), std::string::npos);

    form.confirmed = true;
    const FormPayload payload = form.payload();
    ASSERT_TRUE(payload.ok()) << payload.error;
    // The id stays the number 7 from the preview; nothing turns it into text.
    EXPECT_EQ(*payload.params, (json{{"confirmed", true}, {"credentialMode", "keep"}, {"id", 7}, {"mode", "replace"}}));

    // With no local credentials there is no field, and so no "credentialMode" in the payload.
    const Form none = replace_servers_form({{"id", "p1"}}, {{{"name", "a"}, {"localCredentials", 0}}});
    EXPECT_TRUE(none.fields.empty());
    EXPECT_EQ(none.params, (json{{"id", "p1"}, {"mode", "replace"}}));
    EXPECT_EQ(replace_servers_form(json::object(), {}).params["id"], nullptr);
}

// Missing, negative or non-numeric counts read as 0, and only 1 takes the singular.
TEST(ImportPreview, CountsAndTexts) {
    const json value = {{"keys", 2}, {"privateKeys", 1}, {"credentials", 1}, {"notes", 3}, {"attachments", "x"}};
    EXPECT_EQ(preview_summary_parts(value),
              (std::vector<std::string>{"2 Schlüssel (1 privat)", "1 Zugang", "3 Notizen", "0 Anhänge"}));
    // The parts keep fixed places even at zero, so index 1 is the credentials part although no
    // keys are given.
    EXPECT_EQ(preview_summary_parts({{"notes", 1}, {"attachments", 1}, {"credentials", -1}})[1], "0 Zugänge");
    EXPECT_EQ(preview_summary_parts({{"notes", 1}, {"attachments", 1}})[2], "1 Notiz");
    EXPECT_EQ(preview_summary_parts({{"notes", 1}, {"attachments", 1}})[3], "1 Anhang");

    EXPECT_EQ(preview_title(PreviewKind::ServerPackage), "Serverpaket prüfen");
    EXPECT_EQ(preview_title(PreviewKind::Backup), "Sicherung prüfen");
    EXPECT_EQ(preview_title(PreviewKind::Previous), "Vorherigen Gerätestand prüfen");

    EXPECT_TRUE(preview_impact_lines(PreviewKind::ServerPackage, {{"replaceImpact", json::array()}}).empty());
    // The first line gives the number of affected servers, followed by one name per line; an empty
    // list gives no lines at all.
    EXPECT_EQ(preview_impact_lines(PreviewKind::ServerPackage, {{"replaceImpact", {{{"name", "a"}}, {{"name", "b"}}}}}),
              (std::vector<std::string>{"2 Server bereits im Bestand", "a", "b"}));

    const json known = {{"restoreImpact", {{"targetKnown", true}, {"removedServers", 4}, {"removedCredentials", 1}}}};
    EXPECT_EQ(preview_impact_lines(PreviewKind::Backup, known)[2], "4 Server und 1 Zugang entfallen.");
    json three = known;
    three["restoreImpact"]["removedCredentials"] = 3;
    EXPECT_EQ(preview_impact_lines(PreviewKind::Backup, three)[2], "4 Server und 3 Zugänge entfallen.");
    // Without impact data the target counts as unknown, so the hint to unlock takes the place of
    // the removal counts.
    EXPECT_EQ(preview_impact_lines(PreviewKind::Backup, json::object())[2],
              "Der Zielbestand ist gesperrt. Zum Vergleichen den Tresor entsperren und die Vorschau erneut öffnen.");
    // Only the number of profiles enters the line, so three empty objects are enough for "(3)".
    const json previous = {{"restoreImpact", {{"profiles", {json::object(), json::object(), json::object()}}}}};
    EXPECT_EQ(preview_impact_lines(PreviewKind::Previous, previous)[1],
              "Die gesicherten Einstellungen und Teamprofile (3) werden wiederhergestellt.");
}

}  // namespace
}  // namespace trelvik
