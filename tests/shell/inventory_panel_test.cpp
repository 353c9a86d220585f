/*
 * Checks the part of a form where servers, fields and notes are chosen for sharing. Clicks change
 * the InventorySelection held by the form, and the tests compare it with the request sent and the
 * widgets shown. The main rule is that preview and confirmation belong to one exact selection, so
 * a change to it discards both.
 */
#include <gtest/gtest.h>

#include "dialog_test_support.hpp"

namespace trelvik::testing {
namespace {

json inventory_state() {
    json state = sample_state();
    // One ordinary and one archived note on s1; the archived one is offered too, with a suffix.
    state["servers"][0]["notes"] = {{{"id", "n1"}, {"title", "Setup"}},
                                    {{"id", "n2"}, {"title", "Alt"}, {"archived", true}}};
    return state;
}

class InventoryPanel : public DialogFixture {
protected:
    // The base set-up comes first because unlock needs its App. Emplacing the optional inventory
    // is what gives the form its selection panel.
    void SetUp() override {
        DialogFixture::SetUp();
        unlock(inventory_state());
        Form form = Form::create("Support-Inventar freigeben", "team-create");
        form.inventory.emplace();
        form.with_confirmation("Bestätigt");
        app->dialogs.open_form(std::move(form));
    }
    // Dereferences two optionals, so it may be called only while the form is open.
    InventorySelection& selection() { return *app->dialogs.form->inventory; }
};

TEST_F(InventoryPanel, ChangingTheSelectionDropsThePreviewAndUnticksTheConfirmation) {
    show();
    ASSERT_TRUE(shown("button", "Inventarvorschau prüfen"));
    EXPECT_FALSE(find("button", "Inventarvorschau prüfen")->enabled);  // nothing chosen yet

    click("checkbox", "alpha · 10.0.0.1");
    EXPECT_EQ(selection().servers, (std::set<std::string>{"s1"}));
    EXPECT_TRUE(find("button", "Inventarvorschau prüfen")->enabled);
    click("button", "Inventarvorschau prüfen");
    const BackendRequest* request = sent("team-preview-inventory");
    ASSERT_NE(request, nullptr);
    // Empty parts are sent as an empty list and an empty object, not left out.
    EXPECT_EQ(request->args["inventory"],
              (json{{"fields", json::array()}, {"notes", json::object()}, {"servers", {"s1"}}}));

    // The reply for this selection becomes the preview; then a tick drops it.
    selection().preview =
        json{{"selection", inventory_preview_params(selection())},
             {"servers", {{{"name", "alpha"}, {"host", "10.0.0.1"}, {"port", 22}, {"protocol", "SSH"}}}}};
    // Set by hand so that there is a tick for the next change to remove.
    app->dialogs.form->confirmed = true;
    show();
    EXPECT_TRUE(shown("text", "Diese Daten werden freigegeben"));
    EXPECT_TRUE(shown("text", "10.0.0.1 · SSH · Port 22"));
    click("checkbox", "Dienste");
    EXPECT_FALSE(selection().preview);
    EXPECT_FALSE(app->dialogs.form->confirmed);
    EXPECT_FALSE(shown("text", "Diese Daten werden freigegeben"));
}

TEST_F(InventoryPanel, NotesOfAServerAreForgottenWhenItIsUnticked) {
    click("checkbox", "alpha · 10.0.0.1");
    click("button", "Notizen auswählen");
    ASSERT_TRUE(shown("checkbox", "Alt (Archiv)"));
    click("checkbox", "Alt (Archiv)");
    EXPECT_EQ(selection().notes, (std::map<std::string, std::set<std::string>>{{"s1", {"n2"}}}));
    click("checkbox", "alpha · 10.0.0.1");
    // Unticking the server removes its key from the map, not just the note ids under it.
    EXPECT_TRUE(selection().notes.empty());
    EXPECT_FALSE(shown("button", "Notizen auswählen"));
    // Ticked again, its notes start unticked.
    click("checkbox", "alpha · 10.0.0.1");
    // Accepts the note list either still unfolded or folded again; what counts is the state of the
    // tick.
    if (!shown("checkbox", "Alt (Archiv)")) click("button", "Notizen auswählen");
    ASSERT_TRUE(shown("checkbox", "Alt (Archiv)"));
    EXPECT_EQ(find("checkbox", "Alt (Archiv)")->checked, false);
}

}  // namespace
}  // namespace trelvik::testing
