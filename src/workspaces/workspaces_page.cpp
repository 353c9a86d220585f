/*
 * Chooses and draws the screen of the workspaces page in each frame. The choice rests on the
 * comparison state held by the team workspace and on the requests still waiting: an upload, the
 * value reader or the comparison takes the page over, and otherwise the normal view with its two
 * tabs appears. That view reads the context from the app state, draws its records through
 * team_cards and passes clicks to PageContext. Records are drawn between push_record_scope and
 * pop_record_scope, which have to stay paired.
 */
#include "workspaces/workspaces_page.hpp"

#include "app/page_context.hpp"
#include "look/dialog_parts.hpp"
#include "look/spinner.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "model/team_records.hpp"
#include "workspaces/team_cards.hpp"
#include "workspaces/workspace_widgets.hpp"

namespace trelvik {

namespace {

constexpr Rgb kPendingLight{0x8A, 0x45, 0x00};
constexpr Rgb kPendingDark{0xFA, 0xBC, 0x6F};

void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

// A scope per record, keyed by its id; a record whose id is not a text also
// by its index, so that two such rows never share a widget id.
void push_record_scope(const trelvik::Json& record, std::size_t index) {
    const trelvik::Json& id = json_member_or_null(record, "id");
    if (id.is_string()) {
        const std::string& text = id.get_ref<const std::string&>();
        ImGui::PushID(text.data(), text.data() + text.size());
    } else {
        ImGui::PushID(static_cast<int>(index));
        const std::string text = record_id_text(record);
        ImGui::PushID(text.data(), text.data() + text.size());
        return;
    }
    // The second scope is needed for balance: pop_record_scope pops two, and the other branch
    // pushes two as well, the index and then the text. A text id "3" gives "3" and this scope,
    // while a number 3 at index 5 gives 5 and then its text.
    ImGui::PushID("");
}

void pop_record_scope() {
    ImGui::PopID();
    ImGui::PopID();
}

void upload_progress(TeamWorkspace& team) {
    spinner();
    ImGui::SameLine();
    text_label("Geprüfte Auswahl wird übernommen \u2026", false);
    // The button exists as long as there is a chunk queue. Dropping the queue lets workspaces_page
    // return to the comparison, unless team-resolve is still waiting; once the queue is gone that
    // last step can't be cancelled here.
    if (team.comparison.chunk_queue && plain_button("Abbrechen")) team.comparison.chunk_queue.reset();
}

void section_strip(TeamWorkspace& team, bool shared) {
    WrapRow row;
    row.place_button("Bestände");
    if (tab_button(!team.members_tab(), "Bestände")) team.show_members_tab(false);
    row.place_button("Mitglieder und Einladungen");
    // The tab stays visible but can't be chosen for a local store, since normal_view draws the
    // members section for a shared one.
    ImGui::BeginDisabled(!shared);
    if (tab_button(team.members_tab(), "Mitglieder und Einladungen")) team.show_members_tab(true);
    ImGui::EndDisabled();
}

void stores_section(PageContext app, const trelvik::Json& context, bool shared) {
    text_label(
        "Lokale Bestände bleiben auf diesem Gerät. Gemeinsame Bestände verwenden einen von euch betriebenen "
        "Teamdienst.");
    gap(12);
    {
        WrapRow row;
        row.place_button("Gemeinsamen Bereich erstellen");
        if (primary_button("Gemeinsamen Bereich erstellen")) app.prepare_team_profile(PrepareFor::Create);
        // Sharing the inventory is offered while the local store is the open one; with a shared
        // store open the button is left out and the row closes up.
        if (!shared) {
            row.place_button("Support-Inventar freigeben");
            if (action_button("prepare-inventory", "Support-Inventar freigeben"))
                app.prepare_team_profile(PrepareFor::SupportInventory);
        }
        row.place_button("Zugang zum Beitreten vorbereiten");
        if (action_button("prepare-join", "Zugang zum Beitreten vorbereiten"))
            app.prepare_team_profile(PrepareFor::Join);
    }
    gap(14);
    {
        WrapRow row;
        ImGui::AlignTextToFramePadding();
        row.place_text("Lokaler Bestand", TextStyle::Button);
        strong_text("Lokaler Bestand");
        if (shared) {
            row.place_button("Öffnen");
            if (action_button("open-local", "Öffnen")) app.select_workspace("local", false);
        } else {
            row.place_text("Ausgewählt");
            weak_text("Ausgewählt");
        }
    }
    small_text("Funktioniert ohne Teamdienst und Benutzerkonto.");
    ImGui::Separator();
    const trelvik::Json& profiles = json_member_or_null(context, "profiles");
    // Without a list of profiles the section ends after the local store, which needs no entry in
    // the context.
    if (!profiles.is_array()) return;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // The cards contain buttons with fixed labels, such as "Weitere"; without a scope per
        // record those of two profiles would share one ImGui id.
        push_record_scope(profiles[i], i);
        team_profile_card(app, profiles[i], context);
        pop_record_scope();
    }
}

void pending_operation_card(PageContext app, std::string_view pending) {
    WrapRow row;
    row.place_button("Erneut prüfen");
    if (plain_button("Erneut prüfen")) app.request("team-retry", trelvik::Json::object());
    // A pending "write" can be compared with the shared store. Any other value gets the
    // confirmation of a membership change instead; the caller has already ruled out an empty one.
    // Retrying and discarding are offered in both cases.
    if (pending == "write") {
        row.place_button("Änderungen vergleichen");
        if (action_button("compare", "Änderungen vergleichen")) app.request("team-compare", trelvik::Json::object());
    } else {
        row.place_button("Mitgliederänderung erneut bestätigen");
        if (plain_button("Mitgliederänderung erneut bestätigen")) app.open_membership_retry_form();
    }
    row.place_button("Entwurf verwerfen");
    if (plain_button("Entwurf verwerfen")) app.open_discard_draft_form();
}

void members_section(PageContext app, const trelvik::Json& context) {
    gap(12);
    section_heading(json_string(context, "name").c_str());
    {
        WrapRow row;
        const std::string line = shared_store_line(context);
        ImGui::AlignTextToFramePadding();
        row.place_text(line);
        text_label(line, false);
        row.place_button("Dienststand aktualisieren");
        if (action_button("refresh", "Dienststand aktualisieren")) app.request("team-refresh", trelvik::Json::object());
    }
    const std::string_view pending = json_str_or_empty(context, "pending");
    if (!pending.empty()) {
        gap(10);
        coloured_strong_text("Unbestätigter Vorgang", app.look().dark() ? kPendingDark : kPendingLight);
        text_label(
            "Der Entwurf bleibt verschlüsselt erhalten. Eine unterbrochene Verbindung kann nach einer bereits "
            "erfolgten Speicherung auftreten.");
        pending_operation_card(app, pending);
    }
    gap(12);
    strong_text("Mitglieder");
    text_label(
        "Alle Mitglieder können Passwörter und private Schlüssel lesen. Die Rolle Lesen beschränkt Änderungen am "
        "Bestand, nicht Rechte auf entfernten Servern.");
    // Worked out once from the context and the app's write access, then handed to the member rows,
    // the invite button and the invitations, so that these agree within a frame.
    const bool may_manage = may_manage_members(context, app.can_write());
    const trelvik::Json& members = json_member_or_null(context, "members");
    if (members.is_array()) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            push_record_scope(members[i], i);
            member_row(app, members[i], context, may_manage);
            pop_record_scope();
        }
    }
    gap(12);
    invite_member_button(app, may_manage);
    gap(12);
    strong_text("Offene Einladungen");
    const trelvik::Json& invitations = json_member_or_null(context, "invitations");
    // A missing list and an empty one look the same to the user. The return leaves the whole
    // section, so anything added below the loop wouldn't be drawn in this case.
    if (!invitations.is_array() || invitations.empty()) {
        weak_text("Keine offenen Einladungen.");
        return;
    }
    for (std::size_t i = 0; i < invitations.size(); ++i) {
        push_record_scope(invitations[i], i);
        invitation_row(app, invitations[i], may_manage);
        pop_record_scope();
    }
}

void normal_view(PageContext app) {
    const trelvik::Json& context = json_member_or_null(app.state(), "context");
    const bool shared = json_flag(context, "shared");
    page_heading("Arbeitsbereiche");
    section_strip(app.team(), shared);
    gap(12);
    // Of the two sections at most one is drawn, and the members section needs a shared store as
    // well as its tab.
    if (!app.team().members_tab()) stores_section(app, context, shared);
    else if (shared) members_section(app, context);
}

}  // namespace

void workspaces_page(PageContext app) {
    ComparisonState& comparison = app.team().comparison;
    // The order of the tests matters. A running upload hides the reader and the comparison, so no
    // choice can be changed while it is being sent; an open reader in turn hides the comparison it
    // came from. Each of the three needs a comparison to be present, which is what lets
    // comparison_view dereference it. Without one the normal view is drawn even if team-resolve is
    // still waiting.
    if (comparison.comparison && (comparison.chunk_queue || app.waiting_for("team-resolve"))) {
        upload_progress(app.team());
    } else if (comparison.comparison && comparison.reader.state != ReaderState::Closed) {
        comparison_value_reader(app);
    } else if (comparison.comparison) {
        comparison_view(app);
    } else {
        normal_view(app);
    }
}

}  // namespace trelvik
