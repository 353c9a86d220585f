// Two windows of the program, each with its own data folder and backend, share a
// store through one real team service: A creates it and invites B, B checks the
// invitation and joins; A adds a server that B sees, both edit it at once, B
// compares its draft with A's change, keeps its own value and resolves, A sees the
// result; B switches back to the local store.
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../e2e/window_driver.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/team-service/support/service_process.hpp"

namespace trelvik::testing {
namespace {

const char* kPassphrase = "korrekt-pferd-batterie";

// One user at one window, placed on the shared screen when it opens.
class Member {
public:
    // The program starts here; open() waits for its window, so that two start side by side.
    Member(FakeBackend& folder, const std::string& name) : window_(folder), name_(name) {}
    bool open(int left) {
        if (!window_.open()) return false;
        const auto id = window_.app().find_window();
        if (!id) return false;
        id_ = *id;
        // Returns once the X server has the window at its new place; its layout stays.
        run_command("xdotool windowmove --sync " + id_ + " " + std::to_string(left) + " 0");
        return true;
    }

    trelvik::Json tree() const { return window_.app().access_tree(); }
    trelvik::Json by_id(const std::string& id) const {
        const trelvik::Json t = tree();
        if (!t.is_object() || !t["nodes"].is_array()) return nullptr;
        trelvik::Json found;
        for (const auto& n : t["nodes"])
            if (n.value("id", "") == id) found = n;
        return found;
    }
    // The last node whose id starts with `prefix` (and is not `except`).
    std::string id_with_prefix(const std::string& prefix, const std::string& except = "") const {
        const trelvik::Json t = tree();
        std::string found;
        if (!t.is_object() || !t["nodes"].is_array()) return found;
        for (const auto& n : t["nodes"]) {
            const std::string id = n.value("id", "");
            if (id.rfind(prefix, 0) == 0 && id != except) found = id;
        }
        return found;
    }
    trelvik::Json labelled(const std::string& role, const std::string& prefix) const {
        const trelvik::Json t = tree();
        if (!t.is_object() || !t["nodes"].is_array()) return nullptr;
        for (const auto& n : t["nodes"])
            if (n.value("role", "") == role && n.value("label", "").rfind(prefix, 0) == 0) return n;
        return nullptr;
    }
    bool shows(const std::string& role, const std::string& label, double seconds = 30) const {
        return window_.shows(role, label, seconds);
    }
    bool shows_id(const std::string& id, double seconds = 30) const {
        return eventually([&] { return by_id(id).is_object(); }, seconds);
    }
    bool enabled_id(const std::string& id, double seconds = 30) const {
        return eventually([&] { return by_id(id).is_object() && by_id(id).value("enabled", false); }, seconds);
    }
    bool enabled(const std::string& role, const std::string& label, double seconds = 30) const {
        return eventually([&] { return window_.enabled(role, label); }, seconds);
    }

    // The last node with this role and label: a dialog draws after the page behind it.
    trelvik::Json last_node(const std::string& role, const std::string& label) const {
        const trelvik::Json t = tree();
        trelvik::Json found;
        if (!t.is_object() || !t["nodes"].is_array()) return found;
        for (const auto& n : t["nodes"])
            if (n.value("role", "") == role && n.value("label", "") == label) found = n;
        return found;
    }
    void click_node(const trelvik::Json& n) {
        ASSERT_TRUE(n.is_object());
        const auto& r = n["rect"];
        // A checkbox is clicked on its box: a long label may run past the dialog's edge.
        const double x_in = n.value("role", "") == "checkbox" ? r[3].get<double>() / 2 : r[2].get<double>() / 2;
        const int x = static_cast<int>(r[0].get<double>() + x_in);
        const int y = static_cast<int>(r[1].get<double>() + r[3].get<double>() / 2);
        run_command("xdotool mousemove --window " + id_ + " " + std::to_string(x) + " " + std::to_string(y) +
                    " click 1");
    }
    // Clicks the widget once its place has settled: a popup or modal is laid out
    // over its first frames, so its first rectangle may not be its place yet.
    void click_id(const std::string& id) {
        ASSERT_TRUE(shows_id(id)) << name_ << ": " << id;
        click_node(settled([&] { return by_id(id); }));
    }
    // A popup's or modal's widgets become reachable once it has been on screen for
    // a frame with its size and place; the dump then holds the rectangle a click hits.
    template <typename Find>
    trelvik::Json settled(Find find) const {
        trelvik::Json found;
        eventually(
            [&] {
                found = find();
                return found.is_object() && found.value("reachable", false);
            },
            10);
        return found;
    }
    void click(const std::string& role, const std::string& label) {
        ASSERT_TRUE(shows(role, label)) << name_ << ": " << role << " " << label;
        click_node(settled([&] { return last_node(role, label); }));
    }
    // Ticks a checkbox. A dialog re-centres when its height changes, so a click
    // can land where the box was a frame before: then it is clicked again.
    void tick(const std::string& label) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (last_node("checkbox", label).value("checked", false)) return;
            ASSERT_NO_FATAL_FAILURE(click("checkbox", label));
            if (eventually([&] { return last_node("checkbox", label).value("checked", false); }, 3)) return;
        }
        FAIL() << name_ << ": not ticked: " << label;
    }
    // Clicks a form field, waits until it has the keyboard, replaces its text. On a
    // busy machine a key can fall into a frame that loses it (the dialog is still
    // placing itself): the text is then selected and typed again.
    void fill(const std::string& key, const std::string& text) {
        auto arrived = [&] {
            const trelvik::Json n = by_id(key);
            return n.value("role", "") == "password" || n.value("value", "") == text;
        };
        const bool filled = eventually(
            [&] {
                focus();
                click_id(key);
                if (!window_.focus_is("form-field/" + key)) return false;
                window_.key("ctrl+a");
                window_.type(text);
                return eventually(arrived, 5);
            },
            60);
        ASSERT_TRUE(filled) << name_ << ": " << key << " holds \"" << by_id(key).value("value", "") << "\"";
    }
    void focus() {
        run_command("xdotool windowraise " + id_ + " 2>/dev/null; xdotool windowfocus --sync " + id_ + " 2>/dev/null");
    }
    UserWindow& window() { return window_; }
    void screenshot(const std::string& step) { keep_screenshot("workspaces-" + step); }

    // A fresh local store through the lock screen.
    void create_local_store() {
        ASSERT_TRUE(shows("heading", "Arbeitsbereich einrichten")) << name_;
        focus();
        ASSERT_TRUE(window_.has_keyboard("Master-Passphrase"));
        window_.type(kPassphrase);
        window_.click("password", "Passphrase wiederholen");
        window_.type(kPassphrase);
        click("button", "Arbeitsbereich anlegen");
        ASSERT_TRUE(shows("text", "0 Server · 0 Schlüssel")) << name_;
    }
    // The workspaces page through the top bar's store picker.
    void open_workspaces_page() {
        ASSERT_NO_FATAL_FAILURE(choose("workspace-picker", "manage-workspaces",
                                       [&] { return !window_.node("heading", "Arbeitsbereiche").is_null(); }));
    }
    // Opens the popup of `opener` and clicks its entry `entry` until `done` holds
    // and the popup has gone. On a busy machine a click can fall into a frame in
    // which the popup is still appearing and be lost; the popup is then opened or
    // its entry clicked again, never both in one round.
    void choose(const std::string& opener, const std::string& entry, const std::function<bool()>& done) {
        const bool chosen = eventually(
            [&] {
                if (done() && by_id(entry).is_null()) return true;
                if (by_id(entry).is_null()) {
                    click_id(opener);
                    if (!eventually([&] { return by_id(entry).is_object(); }, 5)) return false;
                }
                click_id(entry);
                return eventually([&] { return done() && by_id(entry).is_null(); }, 10);
            },
            60);
        if (!chosen) {
            keep_screenshot("workspaces-failed-" + name_);
            FAIL() << name_ << ": " << opener << " / " << entry;
        }
    }
    // Reads the service's state through "Dienststand aktualisieren" until `done`
    // shows it; reading again changes nothing, so a lost click is simply repeated.
    void refresh_from_service(const std::function<bool()>& done) {
        ASSERT_NO_FATAL_FAILURE(open_workspaces_page());
        const bool read = eventually(
            [&] {
                if (done()) return true;
                click_id("refresh");
                return eventually(done, 10);
            },
            60);
        if (!read) {
            keep_screenshot("workspaces-failed-" + name_);
            FAIL() << name_ << ": the service's state did not arrive";
        }
    }

    // A server through the command palette's "Server hinzufügen". The palette is
    // asked again when keys typed into it were lost.
    void add_server(const std::string& name, const std::string& host) {
        const bool opened = eventually(
            [&] {
                if (!window_.node("heading", "Server hinzufügen").is_null()) return true;
                focus();
                if (window_.node("textbox", "Server, Bereich oder Aktion suchen").is_null())
                    window_.key("ctrl+shift+p");
                if (!shows("textbox", "Server, Bereich oder Aktion suchen", 5)) return false;
                window_.key("ctrl+a");
                window_.type("Server hinzu");
                if (!shows("option", "Server hinzufügen\nNeuen Server anlegen", 5)) return false;
                window_.key("Return");
                return shows("heading", "Server hinzufügen", 10);
            },
            60);
        ASSERT_TRUE(opened) << name_ << ": no server form from the palette";
        ASSERT_NO_FATAL_FAILURE(fill("name", name));
        ASSERT_NO_FATAL_FAILURE(fill("host", host));
        ASSERT_NO_FATAL_FAILURE(save_form());
        ASSERT_TRUE(shows("row", server_row(name, host))) << name_ << ": " << host;
    }
    // Opens the server from the sidebar and its edit form; in a shared store the
    // form can be saved once the service granted its edit lease.
    void edit_server(const std::string& name, const std::string& host) {
        ASSERT_NO_FATAL_FAILURE(click("row", server_row(name, host)));
        ASSERT_TRUE(window_.click_until("button", "Bearbeiten", [&] {
            return !window_.node("heading", "Server bearbeiten").is_null();
        })) << name_;
        ASSERT_TRUE(enabled("button", "Speichern")) << name_ << ": no edit lease";
    }
    void save_form() {
        ASSERT_TRUE(enabled("button", "Speichern")) << name_;
        ASSERT_NO_FATAL_FAILURE(click("button", "Speichern"));
    }
    static std::string server_row(const std::string& name, const std::string& host) {
        return "Server öffnen, " + name + "\n" + host;
    }

private:
    mutable UserWindow window_;
    std::string name_;
    std::string id_;
};

class SharedStoreWindows : public WindowTest {
protected:
    void SetUp() override {
        // Two windows side by side on one screen, so that a copy in one pastes in the other.
        open_display("2700x1000x24");
        if (IsSkipped() || HasFatalFailure()) return;
        // The shared store is read when the user asks, not on a timer of its own.
        setenv("TRELVIK_TEAM_POLL_SECONDS", "0", 1);
    }
    void TearDown() override { unsetenv("TRELVIK_TEAM_POLL_SECONDS"); }
};

TEST_F(SharedStoreWindows, JoinAfterTheInvitationCheckShareAServerResolveAConflictThenSwitchBack) {
    test::TempDir service_dir;
    ServiceProcess service(ServiceOptions{"sqlite:" + (service_dir.path() / "team.db").string()});
    ASSERT_TRUE(service.started()) << service.error();

    FakeBackend folder_a, folder_b;  // only their private folders: data, access dump
    Member a(folder_a, "A");
    Member b(folder_b, "B");
    ASSERT_TRUE(a.open(0));
    ASSERT_TRUE(b.open(1360));
    ASSERT_NO_FATAL_FAILURE(a.create_local_store());
    ASSERT_NO_FATAL_FAILURE(b.create_local_store());

    // A sets up the shared store "Betrieb" and opens it.
    ASSERT_NO_FATAL_FAILURE(a.open_workspaces_page());
    EXPECT_TRUE(a.shows("text", "Funktioniert ohne Teamdienst und Benutzerkonto."));
    a.screenshot("01-stores");
    ASSERT_NO_FATAL_FAILURE(a.click("button", "Gemeinsamen Bereich erstellen"));
    ASSERT_TRUE(a.shows("heading", "Gemeinsamen Arbeitsbereich erstellen"));
    ASSERT_NO_FATAL_FAILURE(a.fill("address", service.address()));
    ASSERT_NO_FATAL_FAILURE(a.fill("name", "Betrieb"));
    ASSERT_NO_FATAL_FAILURE(a.fill("memberName", "Anna"));
    ASSERT_NO_FATAL_FAILURE(a.fill("bootstrap", kServiceBootstrap));
    a.tick(
        "Alle Mitglieder dieses Bereichs dürfen sämtliche darin gespeicherten Geheimnisse und privaten Schlüssel "
        "lesen.");
    a.screenshot("02-create-form");
    ASSERT_TRUE(a.enabled("button", "Arbeitsbereich erstellen"));
    ASSERT_NO_FATAL_FAILURE(a.click("button", "Arbeitsbereich erstellen"));
    ASSERT_TRUE(a.shows("text", "Gemeinsamer Arbeitsbereich erstellt. Zum Öffnen auswählen."));
    const std::string open_a = [&] {
        std::string id;
        eventually([&] { return !(id = a.id_with_prefix("open-", "open-local")).empty(); });
        return id;
    }();
    ASSERT_FALSE(open_a.empty());
    ASSERT_NO_FATAL_FAILURE(a.click_id(open_a));
    ASSERT_TRUE(a.shows("text", "Arbeitsbereich aktualisiert."));
    ASSERT_NO_FATAL_FAILURE(a.open_workspaces_page());
    ASSERT_TRUE(a.shows("text", "Verbunden · Administration"));
    a.screenshot("03-members");

    // B prepares a profile and hands over its receiving key.
    ASSERT_NO_FATAL_FAILURE(b.open_workspaces_page());
    ASSERT_NO_FATAL_FAILURE(b.click_id("prepare-join"));
    ASSERT_TRUE(b.shows_id("recipient"));
    const std::string recipient = b.by_id("recipient").value("value", "");
    ASSERT_EQ(recipient.rfind("age1", 0), 0u) << recipient;
    b.screenshot("04-join-prepared");

    // A invites B as an editor and copies the code.
    ASSERT_NO_FATAL_FAILURE(a.click_id("invite"));
    ASSERT_TRUE(a.shows("heading", "Mitglied einladen"));
    ASSERT_NO_FATAL_FAILURE(a.fill("name", "Bruno"));
    ASSERT_NO_FATAL_FAILURE(a.fill("recipient", recipient));
    ASSERT_NO_FATAL_FAILURE(
        a.choose("role", "role/1", [&] { return a.by_id("role").value("value", "") == "Bearbeiten"; }));
    a.tick(
        "Den vollständigen Bestand einschließlich aller Passwörter und privaten Schlüssel für diese Person "
        "freigeben.");
    a.screenshot("05-invite-form");
    ASSERT_NO_FATAL_FAILURE(a.click("button", "Einladung erstellen"));
    ASSERT_TRUE(a.shows("text", "Bruno · Bearbeiten"));
    ASSERT_NO_FATAL_FAILURE(a.click_id(a.id_with_prefix("show-")));
    ASSERT_TRUE(a.shows("heading", "Geheimer Wert"));
    a.screenshot("06-invitation-code");
    ASSERT_NO_FATAL_FAILURE(a.click("button", "Für 30 Sekunden kopieren"));
    ASSERT_TRUE(a.shows("text", "Geheimnis für 30 Sekunden kopiert."));
    ASSERT_NO_FATAL_FAILURE(a.click("button", "Schließen"));

    // B pastes the code, checks the service's address, joins and opens the store.
    ASSERT_NO_FATAL_FAILURE(b.click_id(b.id_with_prefix("join-")));
    ASSERT_TRUE(b.shows("heading", "Gemeinsamem Arbeitsbereich beitreten"));
    EXPECT_FALSE(b.window().enabled("button", "Einladung annehmen"));
    b.focus();
    ASSERT_NO_FATAL_FAILURE(b.click_id("invitation"));
    ASSERT_TRUE(b.window().focus_is("form-field/invitation"));
    b.window().key("ctrl+v");
    ASSERT_TRUE(b.enabled("button", "Einladung prüfen"));
    ASSERT_NO_FATAL_FAILURE(b.click("button", "Einladung prüfen"));
    ASSERT_TRUE(b.shows("text", "Teamdienst: " + service.address()));
    ASSERT_NO_FATAL_FAILURE(
        b.tick("Der Einladung dieses Teamdienstes vertrauen und dem gemeinsamen Arbeitsbereich beitreten."));
    b.screenshot("07-join-checked");
    ASSERT_TRUE(b.enabled("button", "Einladung annehmen"));
    ASSERT_NO_FATAL_FAILURE(b.click("button", "Einladung annehmen"));
    ASSERT_TRUE(b.shows("text", "Beitritt bestätigt. Zum Öffnen auswählen."));
    std::string open_b;
    ASSERT_TRUE(eventually([&] { return !(open_b = b.id_with_prefix("open-", "open-local")).empty(); }));
    ASSERT_NO_FATAL_FAILURE(b.click_id(open_b));
    ASSERT_TRUE(b.shows("text", "Arbeitsbereich aktualisiert."));

    // A reads the service's state (B's joining changed it): a form opened on the
    // older revision would have its edit lease refused.
    ASSERT_NO_FATAL_FAILURE(a.click_id("refresh"));
    ASSERT_TRUE(eventually([&] { return !a.id_with_prefix("revoke-").empty(); }));
    a.screenshot("08-members-after-join");
    // B's store is the shared one now, with A's name on it.
    ASSERT_TRUE(b.shows("combobox", "Arbeitsbereich, Betrieb"));
    b.screenshot("09-b-opened");

    // A adds a server to the shared store; B sees it once it has read the service's state.
    ASSERT_NO_FATAL_FAILURE(a.add_server("web-01", "10.0.0.5"));
    a.screenshot("10-a-server-added");
    ASSERT_NO_FATAL_FAILURE(
        b.refresh_from_service([&] { return b.shows("row", Member::server_row("web-01", "10.0.0.5"), 0); }));
    b.screenshot("11-b-sees-server");

    // Both open the server's form on the same revision, each with an edit lease. A
    // saves first, so B's save meets a newer shared state and stays as B's draft.
    ASSERT_NO_FATAL_FAILURE(a.edit_server("web-01", "10.0.0.5"));
    ASSERT_NO_FATAL_FAILURE(b.edit_server("web-01", "10.0.0.5"));
    ASSERT_NO_FATAL_FAILURE(a.fill("host", "10.0.0.6"));
    ASSERT_NO_FATAL_FAILURE(a.save_form());
    ASSERT_TRUE(a.shows("row", Member::server_row("web-01", "10.0.0.6")));
    ASSERT_NO_FATAL_FAILURE(b.fill("host", "10.0.0.7"));
    b.screenshot("12-b-conflicting-edit");
    ASSERT_NO_FATAL_FAILURE(b.save_form());
    const std::string refused = "Der gemeinsame Bestand wurde inzwischen geändert.";
    if (!eventually([&] { return b.labelled("text", refused).is_object(); })) {
        b.screenshot("failed-no-refusal");
        FAIL() << b.tree().dump(1);
    }
    b.screenshot("13-b-save-refused");

    // B reviews its draft from the form: the comparison shows the one field both changed.
    ASSERT_NO_FATAL_FAILURE(b.click("button", "Gespeicherten Entwurf prüfen"));
    ASSERT_TRUE(b.shows("heading", "Arbeitsbereiche"));
    ASSERT_TRUE(b.shows("text", "Änderungen vergleichen · Bearbeiten"));
    ASSERT_NO_FATAL_FAILURE(b.click_id("compare"));
    ASSERT_TRUE(b.shows("heading", "Änderungen vergleichen"));
    ASSERT_TRUE(b.shows("text", "web-01 · Adresse"));
    std::string conflict;
    ASSERT_TRUE(eventually([&] { return !(conflict = b.id_with_prefix("mine-")).empty(); }));
    conflict.erase(0, std::string("mine-").size());
    const std::vector<std::pair<std::string, std::string>> sides = {
        {"before", "10.0.0.5"}, {"mine", "10.0.0.7"}, {"theirs", "10.0.0.6"}};
    for (const auto& [side, value] : sides)
        EXPECT_EQ(b.by_id("value-conflict-" + conflict + "-" + side).value("value", ""), value) << side;
    ASSERT_TRUE(b.shows("text", "0 von 1 entschieden"));
    EXPECT_FALSE(b.window().enabled("button", "Geprüfte Änderungen übernehmen"));
    b.screenshot("14-comparison");

    // B keeps its own address and resolves; the draft goes out on top of A's change.
    ASSERT_NO_FATAL_FAILURE(b.click_id("mine-" + conflict));
    ASSERT_TRUE(b.shows("text", "1 von 1 entschieden"));
    ASSERT_TRUE(b.enabled("button", "Geprüfte Änderungen übernehmen"));
    b.screenshot("15-comparison-decided");
    ASSERT_NO_FATAL_FAILURE(b.click("button", "Geprüfte Änderungen übernehmen"));
    ASSERT_TRUE(b.shows("text", "Verbunden · Bearbeiten"));
    EXPECT_TRUE(b.by_id("compare").is_null());
    EXPECT_TRUE(b.shows("row", Member::server_row("web-01", "10.0.0.7")));
    b.screenshot("16-b-resolved");

    // A reads the service's state and gets B's address.
    ASSERT_NO_FATAL_FAILURE(
        a.refresh_from_service([&] { return a.shows("row", Member::server_row("web-01", "10.0.0.7"), 0); }));
    a.screenshot("17-a-after-resolve");

    // Back to the local store through the top bar: its servers are B's own.
    ASSERT_NO_FATAL_FAILURE(b.choose("workspace-picker", "workspace-local", [&] {
        return !b.window().node("combobox", "Arbeitsbereich, Lokaler Bestand").is_null();
    }));
    EXPECT_TRUE(b.shows("text", "0 Server · 0 Schlüssel"));
    b.screenshot("18-b-local-again");
}

}  // namespace
}  // namespace trelvik::testing
