// The team workspace operations of the App: the forms of profiles, members and
// invitations, the comparison's paging, reader and upload, and the refusals of
// a store switch.
#include <gtest/gtest.h>

#include "app/comparison_reader.hpp"
#include "app/comparison_upload.hpp"
#include "app/open_form.hpp"
#include "app/team_create_form.hpp"
#include "app/team_forms.hpp"
#include "app/workspace_switch.hpp"
#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;

// Starts each test unlocked in the shared store "p1" at revision 4 with the admin role. The
// helpers below work on the form now open, so a test has to open one before calling them.
class TeamWorkspace : public AppFixture {
protected:
    // The base class has to set up first, because unlock() works on the App it provides.
    void SetUp() override {
        AppFixture::SetUp();
        unlock(sample_state({{"id", "p1"}, {"shared", true}, {"revision", 4}, {"role", "admin"}}));
    }
    // Gives nullptr for a key the form does not have. The pointer leads into the open form's
    // fields and must not be kept once another form takes the slot.
    const FormField* field(const std::string& key) const {
        for (const FormField& f : app->dialogs.form->fields)
            if (f.key == key) return &f;
        return nullptr;
    }
    // Stands in for typing into a field. An unknown key changes nothing, so a misspelt one shows
    // up only in the payload compared afterwards.
    void set(const std::string& key, std::string_view value) {
        for (FormField& f : app->dialogs.form->fields)
            if (f.key == key) f.value = value;
    }
    // Keeps the order of the form, so comparing the result checks the sequence of the fields as
    // well as their presence.
    std::vector<std::string> field_keys() const {
        std::vector<std::string> keys;
        for (const FormField& f : app->dialogs.form->fields) keys.push_back(f.key);
        return keys;
    }
};

// Two inputs pick the variant: the pending members of the profile and the prepare flag. A pending
// creation wins over the flag, and only a fresh profile with the flag set gets the inventory part.
// A retry locks the address and fills in the stored name, where a fresh form leaves the name empty
// although the profile has one.
TEST_F(TeamWorkspace, CreateFormVariants) {
    struct Case {
        const char* what;
        json profile;
        bool inventory_flag;
        const char* title;
        std::vector<std::string> keys;
        FieldKind address_kind;
        const char* name;
        const char* confirmation_start;
        const char* message_start;
        bool inventory;
    };
    const json fresh = {{"id", "p9"}, {"address", "https://team"}, {"name", "Alt"}, {"memberName", "Anna"}};
    json retry = fresh;
    // This member alone turns the profile into a retry; pendingInventory below then changes the
    // texts and drops shareLocal, but adds no inventory to the form.
    retry["pending"] = "create";
    json retry_inventory = retry;
    retry_inventory["pendingInventory"] = true;
    const Case cases[] = {
        {"new store",
         fresh,
         false,
         "Gemeinsamen Arbeitsbereich erstellen",
         {"address", "name", "memberName", "bootstrap", "shareLocal"},
         FieldKind::Text,
         "",
         "Alle Mitglieder",
         "Die Dienstadresse",
         false},
        {"support inventory",
         fresh,
         true,
         "Support-Inventar freigeben",
         {"address", "name", "memberName", "bootstrap"},
         FieldKind::Text,
         "",
         "Die geprüften Daten",
         "Wähle die lokalen Server",
         true},
        {"retry",
         retry,
         false,
         "Gemeinsamen Arbeitsbereich erstellen",
         {"address", "name", "memberName", "bootstrap", "shareLocal"},
         FieldKind::ReadOnly,
         "Alt",
         "Alle Mitglieder",
         "Einrichtung ist noch unbestätigt.",
         false},
        // A retry is never the inventory variant, whatever the prepare flag says.
        {"retry after an inventory prepare",
         retry,
         true,
         "Gemeinsamen Arbeitsbereich erstellen",
         {"address", "name", "memberName", "bootstrap", "shareLocal"},
         FieldKind::ReadOnly,
         "Alt",
         "Alle Mitglieder",
         "Einrichtung ist noch unbestätigt.",
         false},
        {"inventory retry",
         retry_inventory,
         false,
         "Gemeinsamen Arbeitsbereich erstellen",
         {"address", "name", "memberName", "bootstrap"},
         FieldKind::ReadOnly,
         "Alt",
         "Die bereits geprüfte",
         "Der erste Versuch blieb unbestätigt.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew in each round because opening the form uses the flag up, for a retry too. A
        // flag left standing would turn the next ordinary creation into an inventory one.
        app->team.prepare_for_inventory = c.inventory_flag;
        open_team_create_form(*app, c.profile);
        EXPECT_FALSE(app->team.prepare_for_inventory);
        ASSERT_TRUE(app->dialogs.form.has_value());
        EXPECT_EQ(app->dialogs.form->title, c.title);
        EXPECT_EQ(app->dialogs.form->action, "team-create");
        EXPECT_EQ(form_submit_label(*app->dialogs.form), "Arbeitsbereich erstellen");
        EXPECT_EQ(field_keys(), c.keys);
        EXPECT_EQ(field("address")->kind, c.address_kind);
        EXPECT_EQ(field("address")->value.str(), "https://team");
        EXPECT_EQ(field("name")->value.str(), c.name);
        EXPECT_EQ(field("memberName")->value.str(), "Anna");
        EXPECT_EQ(field("bootstrap")->kind, FieldKind::Password);
        // rfind with position 0 finds a match only at the very start, so this tests a prefix. The
        // rest of the wording may change without touching the table.
        EXPECT_EQ(app->dialogs.form->confirmation->rfind(c.confirmation_start, 0), 0u)
            << *app->dialogs.form->confirmation;
        EXPECT_EQ(app->dialogs.form->message->rfind(c.message_start, 0), 0u) << *app->dialogs.form->message;
        EXPECT_EQ(app->dialogs.form->inventory.has_value(), c.inventory);
        // Only the profile's id is fixed when the form opens; address, name and the rest come from
        // the fields when the payload is built.
        EXPECT_EQ(app->dialogs.form->params, json({{"profileId", "p9"}}));
    }
}

TEST_F(TeamWorkspace, ACreatePayloadCarriesTheEntriesAndShareLocalAsABool) {
    // This profile has no address, so the test enters one itself; the member name comes from the
    // profile and reaches the payload untouched.
    open_team_create_form(*app, {{"id", "p9"}, {"memberName", "Anna"}});
    set("address", "https://team.example");
    set("name", "Betrieb");
    set("bootstrap", "init-schluessel-1234");
    // The confirmation is part of the payload, so it has to be given before payload() is called.
    app->dialogs.form->confirmed = true;
    const FormPayload payload = app->dialogs.form->payload();
    ASSERT_TRUE(payload.ok()) << payload.error;
    // shareLocal has to be the boolean false here: a JSON text "false" would not compare equal.
    EXPECT_EQ(*payload.params, json({{"profileId", "p9"},
                                     {"address", "https://team.example"},
                                     {"name", "Betrieb"},
                                     {"memberName", "Anna"},
                                     {"bootstrap", "init-schluessel-1234"},
                                     {"shareLocal", false},
                                     {"confirmed", true}}));

    app->team.prepare_for_inventory = true;
    open_team_create_form(*app, {{"id", "p9"}});
    // Nothing was entered or confirmed in this form, and still the error names the preview that
    // has to be checked first.
    EXPECT_EQ(app->dialogs.form->payload().error, "Inventarvorschau zuerst prüfen.");
}

// The form shows the profile's recipient key so that the user can see it, but the payload has just
// the profile id, the invitation code and the confirmation.
TEST_F(TeamWorkspace, JoinFormSendsOnlyTheCodeAndNeverTheShownKey) {
    open_team_join_form(*app, {{"id", "p2"}, {"recipient", "age1abc"}});
    EXPECT_EQ(app->dialogs.form->title, "Gemeinsamem Arbeitsbereich beitreten");
    EXPECT_EQ(form_submit_label(*app->dialogs.form), "Einladung annehmen");
    EXPECT_EQ(field("_recipient")->kind, FieldKind::ReadOnly);
    EXPECT_EQ(field("_recipient")->value.str(), "age1abc");
    EXPECT_EQ(field("invitation")->kind, FieldKind::Password);
    set("invitation", "code-123");
    app->dialogs.form->confirmed = true;
    EXPECT_EQ(*app->dialogs.form->payload().params,
              json({{"profileId", "p2"}, {"invitation", "code-123"}, {"confirmed", true}}));
}

// The hours are held as the text "24" in the field and become the number 24 in the payload.
// Entries that are no whole number, here a word and an empty text, give an error instead of
// params.
TEST_F(TeamWorkspace, InviteFormProposesReaderForADayAndRefusesHoursThatAreNoNumber) {
    open_team_invite_form(*app);
    EXPECT_EQ(form_submit_label(*app->dialogs.form), "Einladung erstellen");
    EXPECT_EQ(field("role")->value.str(), "reader");
    EXPECT_EQ(field("role")->options,
              (std::vector<SelectOption>{{"reader", "Lesen"}, {"editor", "Bearbeiten"}, {"admin", "Administration"}}));
    EXPECT_EQ(field("hours")->value.str(), "24");
    set("name", "Bruno");
    set("recipient", "age1xyz");
    app->dialogs.form->confirmed = true;
    EXPECT_EQ(
        *app->dialogs.form->payload().params,
        json({{"name", "Bruno"}, {"recipient", "age1xyz"}, {"role", "reader"}, {"hours", 24}, {"confirmed", true}}));
    for (const char* hours : {"zwölf", ""}) {
        set("hours", hours);
        EXPECT_EQ(app->dialogs.form->payload().error, "Gültigkeit in Stunden (1–168): ganze Zahl eingeben.") << hours;
    }
}

// These forms have no fields, so the confirmation text is the one place that tells the user whom
// or what the action affects. It is therefore compared in full and not by its start.
TEST_F(TeamWorkspace, ConfirmationFormsNameWhatTheyChange) {
    struct Case {
        const char* what;
        std::function<void()> open;
        const char* title;
        const char* action;
        json params;
        std::string confirmation;
        const char* submit;
    };
    // The openers are stored as functions and run inside the loop, so that each form is checked
    // before the next one takes its place.
    const Case cases[] = {
        {"remove",
         [&] { open_team_remove_form(*app, "p1"); },
         "Lokalen Zugang entfernen",
         "team-remove",
         {{"id", "p1"}},
         "Diesen lokalen Zugang einschließlich Cache und unbestätigten Entwürfen entfernen. Die Mitgliedschaft beim "
         "Dienst bleibt bestehen.",
         "Lokalen Zugang entfernen"},
        {"revoke",
         [&] {
             // The member's id is a number and the invitation's below a text; both must reach the
             // params in the type they came in.
             open_team_revoke_form(*app, {{"id", 12}, {"name", "Bruno"}});
         },
         "Teamzugang entziehen",
         "team-revoke-member",
         {{"id", 12}},
         "Bruno den weiteren Zugriff auf diesen gemeinsamen Bestand entziehen. Bereits empfangene Daten können nicht "
         "zurückgerufen werden.",
         "Zugang entziehen"},
        {"cancel invitation",
         [&] {
             open_team_cancel_invitation_form(*app, {{"id", "i3"}, {"name", "Cora"}});
         },
         "Einladung abbrechen",
         "team-cancel-invitation",
         {{"id", "i3"}},
         "Die Einladung für Cora ungültig machen.",
         "Einladung abbrechen"},
        {"membership retry",
         [&] {
             // This form takes no record: the name in its text comes from the pending details of
             // the state, so they have to be put there first.
             edit_state(*app, [&](json& s) { s["context"]["pendingDetails"] = {{"name", "Dora"}}; });
             open_membership_retry_form(*app);
         },
         "Mitgliederänderung erneut prüfen",
         "team-retry",
         {{"rebaseMembership", true}},
         "Die Mitgliederänderung für Dora mit dem aktuellen Dienststand erneut versuchen. Andere Bestandsänderungen "
         "bleiben erhalten.",
         "Bestätigen"},
        {"discard", [&] { open_discard_draft_form(*app); }, "Lokalen Entwurf verwerfen", "team-discard", json::object(),
         "Den lokalen Entwurf verwerfen und den aktuellen Stand des Dienstes übernehmen. Bereits dort gespeicherte "
         "Änderungen bleiben bestehen.",
         "Bestätigen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        EXPECT_EQ(app->dialogs.form->title, c.title);
        EXPECT_EQ(app->dialogs.form->action, c.action);
        EXPECT_TRUE(app->dialogs.form->fields.empty());
        EXPECT_EQ(app->dialogs.form->confirmation, c.confirmation);
        EXPECT_EQ(form_submit_label(*app->dialogs.form), c.submit);
        app->dialogs.form->confirmed = true;
        // The payload is the form's params plus the confirmation. For the discard row, whose
        // params are empty, that leaves {"confirmed": true}.
        json expected = c.params;
        expected["confirmed"] = true;
        EXPECT_EQ(*app->dialogs.form->payload().params, expected);
    }
}

TEST_F(TeamWorkspace, PrepareSetsBothFlagsForItsPurpose) {
    const std::tuple<PrepareFor, bool, bool> cases[] = {{PrepareFor::Create, true, false},
                                                        {PrepareFor::SupportInventory, true, true},
                                                        {PrepareFor::Join, false, false}};
    for (const auto& [purpose, opens, inventory] : cases) {
        // Both flags start as the opposite of what is expected, so a purpose that forgot to set
        // one of them would fail. For Join this means that flags left by an earlier purpose are
        // cleared.
        app->team.prepare_opens_form = !opens;
        app->team.prepare_for_inventory = !inventory;
        prepare_team_profile(*app, purpose);
        EXPECT_EQ(app->team.prepare_opens_form, opens);
        EXPECT_EQ(app->team.prepare_for_inventory, inventory);
        ASSERT_EQ(take_sent(), Methods{"team-prepare"});
        // The reply brings the new profile; whether a form follows depends on the flags set when
        // the request went out.
        push_ok("team-prepare", {{"id", "p5"}, {"recipient", "age1"}});
        drain();
        // Only the create purposes follow up with a form, the inventory one as its variant.
        ASSERT_EQ(app->dialogs.form.has_value(), opens);
        // Without a form there is nothing to look into, as for Join.
        if (opens) {
            EXPECT_EQ(app->dialogs.form->inventory.has_value(), inventory);
        }
        EXPECT_EQ(app->nav.page(), Page::Workspaces);
        // The slot is emptied for the next row, as the form of a create purpose would otherwise
        // still be there when Join expects none.
        app->dialogs.form.discard();
        // Drops what the reply may have set off, so that the next row sees its own request alone.
        take_sent();
    }
}

// Each row opens one thing that a change of store would tear away from the user. The refusal has
// to come before any effect: no request, no switching flag, no new generation, and the comparison
// stays open.
TEST_F(TeamWorkspace, SwitchIsRefusedWhileAFormAPreviewOrAnApprovalIsOpen) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"form", [&] { open_form("save-note"); }},
        {"preview",
         [&] {
             app->dialogs.preview = json{{"kind", "preview-import"}, {"value", json::object()}};
         }},
        {"host key check", [&] { app->dialogs.host_key_scan = json::object(); }},
        {"revealed secret", [&] { app->secrets.revealed.replace("geheim", clock.now()); }},
        {"text dialog", [&] { app->dialogs.output_dialog = std::make_pair(std::string("T"), std::string("x")); }},
        {"approval pending",
         [&] {
             app->status["broker"] = {{"pending", json::array({{{"id", "a1"}}})}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Set in each row to show that a refused switch does not close it, whereas the accepted
        // switch after the loop does.
        app->team.comparison.comparison = json{{"comparisonId", "c1"}};
        const std::uint64_t generation = app->conn.generation;
        select_workspace(*app, "local", false);
        EXPECT_TRUE(take_sent().empty());
        EXPECT_FALSE(app->conn.workspace_switching);
        EXPECT_EQ(app->conn.generation, generation);  // no reset either
        EXPECT_TRUE(app->team.comparison.comparison);
        // All blockers are cleared, whichever the row set, so that the next row is refused for its
        // own reason. The approvals become an empty list rather than vanish, which is the case the
        // switch below has to let through.
        app->dialogs.form.discard();
        app->dialogs.preview.reset();
        app->dialogs.host_key_scan.reset();
        app->secrets.revealed.wipe();
        app->dialogs.output_dialog.reset();
        app->status["broker"] = {{"pending", json::array()}};
    }
    // An empty list of approvals refuses nothing; the switch closes the comparison.
    select_workspace(*app, "local", false);
    EXPECT_TRUE(app->conn.workspace_switching);
    EXPECT_FALSE(app->team.comparison.comparison);
    ASSERT_EQ(take_sent(), Methods{"team-select"});
    // Writes wait for the switch's answer.
    app->dispatch_request("save-server", {{"server", json::object()}});
    // The write is held back by the switching flag, which would otherwise let it meet a store the
    // user did not mean.
    EXPECT_TRUE(take_sent().empty());
    // The answer names "local" where "p1" was open, so it resets the session, and a reset empties
    // the messages. The note checked below must therefore be set after the state is applied.
    push_ok("team-select", sample_state({{"id", "local"}, {"revision", 1}}));
    drain();
    EXPECT_FALSE(app->conn.workspace_switching);
    EXPECT_EQ(app->info_message, "Arbeitsbereich aktualisiert.");
}

// A comparison of 40 conflicts, 8 of them on this page.
json comparison_page(const char* id, std::uint64_t conflict_offset) {
    json c = {{"comparisonId", id},  {"entries", json::array()},   {"entryOffset", 0},
              {"entriesTotal", 3},   {"conflicts", json::array()}, {"conflictOffset", conflict_offset},
              {"conflictsTotal", 40}};
    // A page holds at most 16 conflicts and stops at 40: offset 0 gives k0 to k15, offset 16 gives
    // k16 to k31, and offset 32 gives the last eight, k32 to k39.
    for (std::uint64_t i = 0; i < 16 && conflict_offset + i < 40; ++i)
        c["conflicts"].push_back({{"key", "k" + std::to_string(conflict_offset + i)}, {"title", "db"}});
    return c;
}

TEST_F(TeamWorkspace, PagingKeepsTheOtherListAndOnlyMatchingPagesReplaceTheComparison) {
    push_ok("team-compare", comparison_page("c1", 0));
    drain();
    take_sent();
    // The false picks the conflicts and not the entries: the next offset is 16, although there are
    // just three entries.
    const ComparisonList list = comparison_list(*app->team.comparison.comparison, false);
    app->team.comparison.choices["k0"] = "mine";
    request_comparison_page(*app, list, list.next_offset());
    ASSERT_EQ(sent_methods(), Methods{"team-comparison-page"});
    // Both offsets are sent although one list moves; the entries stay at 0.
    EXPECT_EQ(last_sent().args, json({{"comparisonId", "c1"}, {"entryOffset", 0}, {"conflictOffset", 16}}));
    // The offset moves on with the request already, while the conflicts shown are still those of
    // the first page until the answer arrives.
    EXPECT_EQ((*app->team.comparison.comparison)["conflictOffset"], 16);
    take_sent();

    push_ok("team-comparison-page", comparison_page("c0", 32));  // a late page of an earlier comparison
    drain();
    // The page for "c0" was dropped because its comparison id is not the one open.
    EXPECT_EQ((*app->team.comparison.comparison)["conflicts"][0]["key"], "k0");
    push_ok("team-comparison-page", comparison_page("c1", 16));
    drain();
    EXPECT_EQ((*app->team.comparison.comparison)["conflicts"][0]["key"], "k16");
    EXPECT_EQ(app->team.comparison.choices.at("k0"), "mine");  // decisions survive paging
}

// The reader keeps the offsets it has left in a history. Going on from 0 to 16384 and 32768 makes
// it {0, 16384}; going back takes 16384 off the end, asks for that section and leaves {0}.
TEST_F(TeamWorkspace, ReaderWalksSectionsForwardsAndBackwards) {
    push_ok("team-compare", comparison_page("c1", 0));
    drain();
    take_sent();
    const json record = {{"key", "k3"}, {"collection", "servers"}, {"title", "db"}, {"field", "notes[1].text"}};
    open_comparison_reader(*app, "conflict", record, "theirs");
    // The label is put together from the collection, the title and the field, each in words for
    // the user: the path "notes[1].text" appears as "Notiztext", without its index.
    EXPECT_EQ(app->team.comparison.reader.label, "Server · db · Notiztext");
    EXPECT_EQ(app->team.comparison.reader.state, ReaderState::Waiting);
    ASSERT_EQ(take_sent(), Methods{"team-comparison-value"});

    // The text is the same two letters at each offset, because only the offsets and the total
    // length steer the reader here.
    auto section = [](std::uint64_t offset, std::uint64_t next) {
        return json{{"comparisonId", "c1"},
                    {"value",
                     {{"kind", "conflict"},
                      {"key", "k3"},
                      {"side", "theirs"},
                      {"offset", offset},
                      {"text", "ab"},
                      {"nextOffset", next},
                      {"totalLength", 40000}}}};
    };
    auto answer = [&](std::uint64_t offset, std::uint64_t next) {
        push_ok("team-comparison-value", section(offset, next));
        drain();
    };
    answer(0, 16384);
    EXPECT_EQ(app->team.comparison.reader.state, ReaderState::Showing);
    read_next_section(*app);
    EXPECT_EQ(app->team.comparison.reader.history, std::vector<std::uint64_t>{0});
    EXPECT_EQ(log->sent.back().args["offset"], 16384);
    // The reader waits for offset 16384, so a section for offset 0 must neither be shown nor end
    // the waiting.
    answer(0, 16384);  // a stale section: still waiting
    EXPECT_EQ(app->team.comparison.reader.state, ReaderState::Waiting);
    answer(16384, 32768);
    read_next_section(*app);
    answer(32768, 40000);
    EXPECT_EQ(app->team.comparison.reader.history, (std::vector<std::uint64_t>{0, 16384}));
    // The last section ends at 40000, which equals the total length, so nothing follows it.
    EXPECT_FALSE(section_has_next(app->team.comparison.reader.section));

    read_previous_section(*app);
    EXPECT_EQ(
        log->sent.back().args,
        json({{"comparisonId", "c1"}, {"kind", "conflict"}, {"key", "k3"}, {"side", "theirs"}, {"offset", 16384}}));
    EXPECT_EQ(app->team.comparison.reader.history, std::vector<std::uint64_t>{0});
    // A failed section stops the waiting; the reader stays open.
    push_error("team-comparison-value", "Vergleich nicht mehr vorhanden.");
    drain();
    EXPECT_EQ(app->team.comparison.reader.state, ReaderState::Showing);
    // Closing the comparison has to close its reader too, since the reader shows a value of that
    // comparison.
    close_comparison(*app);
    EXPECT_FALSE(app->team.comparison.comparison);
    EXPECT_EQ(app->team.comparison.reader.state, ReaderState::Closed);
}

TEST_F(TeamWorkspace, UploadSendsChunksOneAfterTheOtherThenResolves) {
    push_ok("team-compare", comparison_page("c1", 0));
    drain();
    // 250 decisions make chunks of 100, 100 and 50. Counting from 1000 gives all keys four digits,
    // so their order as text is also their order as numbers.
    for (int i = 0; i < 250; ++i) app->team.comparison.choices["k" + std::to_string(1000 + i)] = "theirs";
    take_sent();
    resolve_comparison(*app);
    ASSERT_EQ(take_sent(), Methods{"team-comparison-choices"});
    resolve_comparison(*app);  // a second click while the chunk is out sends nothing
    EXPECT_TRUE(take_sent().empty());
    // The first chunk went out with the click above. Each answer releases one more, so these
    // rounds see the second and the third chunk.
    for (std::size_t expected : {100u, 50u}) {
        push_ok("team-comparison-choices", {{"comparisonId", "c1"}});
        drain();
        ASSERT_EQ(sent_methods(), Methods{"team-comparison-choices"});
        EXPECT_EQ(last_sent().args["choices"].size(), expected);
        take_sent();
    }
    // Only the answer to the last chunk sends the resolve; sent earlier, it could reach the
    // service before all decisions are there.
    push_ok("team-comparison-choices", {{"comparisonId", "c1"}});
    drain();
    ASSERT_EQ(sent_methods(), Methods{"team-resolve"});
    // The decisions are not repeated here, because the chunks have delivered them under the same
    // comparison id.
    EXPECT_EQ(last_sent().args, json({{"comparisonId", "c1"}, {"confirmed", true}}));
    EXPECT_FALSE(app->team.comparison.chunk_queue);
    take_sent();
    // The state is again that of "p1", so no change of store resets the session. It is the answer
    // to the resolve that closes the comparison and empties the decisions.
    push_ok("team-resolve", sample_state({{"id", "p1"}, {"shared", true}, {"revision", 6}}));
    drain();
    EXPECT_FALSE(app->team.comparison.comparison);
    EXPECT_TRUE(app->team.comparison.choices.empty());
}

// With 150 decisions there would be a second chunk of 50. The error drops the queue, so that chunk
// is not sent, but the decisions stay for another try.
TEST_F(TeamWorkspace, AFailedChunkStopsTheUploadAndKeepsTheDecisions) {
    push_ok("team-compare", comparison_page("c1", 0));
    drain();
    for (int i = 0; i < 150; ++i) app->team.comparison.choices["k" + std::to_string(1000 + i)] = "mine";
    resolve_comparison(*app);
    take_sent();
    push_error("team-comparison-choices", "Dienst nicht erreichbar.");
    drain();
    EXPECT_FALSE(app->team.comparison.chunk_queue);
    EXPECT_EQ(app->team.comparison.choices.size(), 150u);
    EXPECT_TRUE(app->team.comparison.comparison);
    take_sent();
    resolve_comparison(*app);  // pressing again sends every chunk anew
    ASSERT_EQ(sent_methods(), Methods{"team-comparison-choices"});
    // The new upload begins at the first key again and not at k1100, where the second chunk would
    // have started.
    EXPECT_EQ(last_sent().args["choices"].begin().key(), "k1000");
}

// Covers the two ways past the chunk upload: a comparison with nothing to decide, and one that has
// no comparison id to upload decisions under.
TEST_F(TeamWorkspace, ResolveWithoutChoicesOrWithoutComparisonId) {
    push_ok("team-compare", {{"comparisonId", "c1"}, {"conflictsTotal", 0}});
    drain();
    take_sent();
    resolve_comparison(*app);
    ASSERT_EQ(sent_methods(), Methods{"team-resolve"});
    EXPECT_EQ(last_sent().args, json({{"comparisonId", "c1"}, {"confirmed", true}}));
    take_sent();
    // The first resolve was never answered and still counts as under way; without this the gate
    // would drop the second one.
    app->conn.in_flight.clear();

    // With no comparison id the request names the pending operation instead, carries the decisions
    // itself and sends currentRevision, here 9, as remoteRevision.
    app->team.comparison.comparison = json{{"pendingId", "op-2"}, {"currentRevision", 9}};
    app->team.comparison.choices = {{"a", "mine"}};
    resolve_comparison(*app);
    ASSERT_EQ(sent_methods(), Methods{"team-resolve"});
    EXPECT_EQ(last_sent().args,
              json({{"pendingId", "op-2"}, {"remoteRevision", 9}, {"choices", {{"a", "mine"}}}, {"confirmed", true}}));
    EXPECT_FALSE(app->team.comparison.chunk_queue);
}

}  // namespace
}  // namespace trelvik::testing
