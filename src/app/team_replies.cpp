// The replies of team workspaces: creating and joining one, switching to it, its
// members and invitations, the comparison with the team's copy, and the edit lease
// a form holds while it is open.
#include "app/app.hpp"
#include "app/comparison_upload.hpp"
#include "app/reply_handlers.hpp"
#include "app/team_create_form.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

// The reply is the workspace's new state.
void install_team_state(App& app, BackendEvent& event, const ReplyContext& context, bool close_form) {
    app.conn.workspace_switching = false;
    if (context.answers_form && close_form) app.dialogs.close_form();
    app.apply_workspace_state(std::move(event.result), std::move(event.prepared), std::move(event.texts));
    app.error_message.clear();
    app.info_message = "Arbeitsbereich aktualisiert.";
    follow_up(app, "status");
}

// A comparison reply is taken up only while the comparison it belongs to is shown.
bool answers_shown_comparison(const App& app, const trelvik::Json& result) {
    const auto& comparison = app.team.comparison.comparison;
    return comparison &&
           json_member_or_null(*comparison, "comparisonId") == json_member_or_null(result, "comparisonId");
}

}  // namespace

void team_prepared(App& app, BackendEvent& event, const ReplyContext& context) {
    app.team.show_members_tab(false);
    if (app.team.take_prepare_opens_form() && !context.form_open) open_team_create_form(app, event.result);
    app.nav.open(Page::Workspaces);
    follow_up(app, "snapshot");
    follow_up(app, "status");
}

namespace {

void team_entered(App& app, const ReplyContext& context, std::string message) {
    app.team.show_members_tab(false);
    if (context.answers_form) app.dialogs.close_form();
    app.error_message.clear();
    app.nav.open(Page::Workspaces);
    app.info_message = std::move(message);
    follow_up(app, "snapshot");
    follow_up(app, "status");
}

}  // namespace

void team_created(App& app, BackendEvent&, const ReplyContext& context) {
    team_entered(app, context, "Gemeinsamer Arbeitsbereich erstellt. Zum Öffnen auswählen.");
}

void team_joined(App& app, BackendEvent&, const ReplyContext& context) {
    team_entered(app, context, "Beitritt bestätigt. Zum Öffnen auswählen.");
}

void workspace_selected(App& app, BackendEvent& event, const ReplyContext& context) {
    app.nav.go_home();
    install_team_state(app, event, context, true);
}

void team_state_received(App& app, BackendEvent& event, const ReplyContext& context) {
    install_team_state(app, event, context, true);
}

// A refresh runs beside whatever form is open; it leaves the form alone.
void team_refreshed(App& app, BackendEvent& event, const ReplyContext& context) {
    install_team_state(app, event, context, false);
}

// Resolved or discarded: the comparison is over.
void comparison_settled(App& app, BackendEvent& event, const ReplyContext& context) {
    app.team.comparison = ComparisonState{};
    install_team_state(app, event, context, true);
}

void comparison_received(App& app, BackendEvent& event, const ReplyContext&) {
    app.team.comparison.comparison = std::move(event.result);
    app.team.comparison.choices.clear();
    app.team.show_changed_entries(false);
    app.team.comparison.reader = ValueReader{};
    app.team.comparison.chunk_queue.reset();
    app.nav.open(Page::Workspaces);
    app.error_message.clear();
    app.info_message.clear();
    follow_up(app, "snapshot");
}

void comparison_page_received(App& app, BackendEvent& event, const ReplyContext&) {
    if (!answers_shown_comparison(app, event.result)) return;
    app.team.comparison.comparison = std::move(event.result);
}

void comparison_choices_received(App& app, BackendEvent& event, const ReplyContext&) {
    if (!answers_shown_comparison(app, event.result)) return;
    send_next_choice_chunk(app);
}

// A section of one value; it is shown only when it is the section the reader waits
// for, or a whole value while the reader shows one.
void comparison_value_received(App& app, BackendEvent& event, const ReplyContext&) {
    if (!answers_shown_comparison(app, event.result)) return;
    ValueReader& reader = app.team.comparison.reader;
    if (reader.state == ReaderState::Closed) return;
    const trelvik::Json& value = json_member_or_null(event.result, "value");
    for (auto [name, expected] : {std::pair<const char*, const std::string*>{"kind", &reader.kind},
                                  {"key", &reader.key},
                                  {"side", &reader.side}}) {
        const trelvik::Json& member = json_member_or_null(value, name);
        if (!member.is_string() || member.get_ref<const std::string&>() != *expected) return;
    }
    if (std::optional<std::uint64_t> offset = number_member(value, "offset")) {
        if (reader.state != ReaderState::Waiting || *offset != reader.offset) return;
    } else if (reader.state != ReaderState::Showing) {
        return;
    }
    reader.section = value;
    reader.state = ReaderState::Showing;
}

void inventory_previewed(App& app, BackendEvent& event, const ReplyContext& context) {
    if (context.answers_form && app.dialogs.form.has_value() && app.dialogs.form->inventory)
        accept_inventory_preview(*app.dialogs.form->inventory, event.result);
}

void invitation_previewed(App& app, BackendEvent& event, const ReplyContext& context) {
    const trelvik::Json& result = event.result;
    if (context.form_open && app.dialogs.form.has_value() && number_member(result, "requestId") == app.dialogs.form->id)
        app.dialogs.form->invitation_preview =
            InvitationPreview{json_string(result, "fingerprint"), json_string(result, "address")};
}

// The lease goes to the form that asked for it; a form closed meanwhile hands it
// straight back.
void edit_lease_granted(App& app, BackendEvent& event, const ReplyContext& context) {
    const trelvik::Json token = json_member_or_null(event.result, "editToken");
    if (context.form_open && app.dialogs.form.has_value() &&
        number_member(event.result, "requestId") == app.dialogs.form->id) {
        app.dialogs.form->params["editToken"] = token;
    } else {
        app.dispatch_request("team-edit-end", {{"editToken", token}});
    }
}

ErrorStep workspace_switch_failed(App& app, const BackendEvent&, const ReplyContext&) {
    app.conn.workspace_switching = false;
    follow_up(app, "snapshot");
    return ErrorStep::Continue;
}

ErrorStep comparison_failed(App& app, const BackendEvent&, const ReplyContext&) {
    app.team.comparison.chunk_queue.reset();
    if (app.team.comparison.reader.state != ReaderState::Closed)
        app.team.comparison.reader.state = ReaderState::Showing;
    return ErrorStep::Continue;
}

ErrorStep edit_lease_refused(App& app, const BackendEvent&, const ReplyContext& context) {
    if (context.answers_form && app.dialogs.form.has_value()) {
        app.dialogs.form.discard();  // the lease was refused: nothing to hand back
        app.error_message =
            "Der Ausgangsstand hat sich geändert. Formular erneut öffnen; Eingaben waren noch nicht freigegeben.";
        follow_up(app, "snapshot");
    }
    return ErrorStep::Done;
}

}  // namespace trelvik
