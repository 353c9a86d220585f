// The replies about the store itself: its status and state, locking and unlocking,
// and the backup steps of the lock screen.
#include "app/app.hpp"
#include "app/lock_card_model.hpp"
#include "app/reply_handlers.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void status_received(App& app, BackendEvent& event, const ReplyContext&) {
    trelvik::Json& result = event.result;
    bool now_unlocked = false;
    const trelvik::Json& workspace = json_member_or_null(result, "workspace");
    if (workspace.is_object()) {
        now_unlocked = json_flag(workspace, "unlocked");
    }
    if (!now_unlocked && app.unlocked) app.enter_locked();
    bool revision_changed = false;
    if (now_unlocked) {
        const trelvik::Json& before =
            json_member_or_null(json_member_or_null(app.status, "workspace"), "catalogRevision");
        const trelvik::Json& after = json_member_or_null(workspace, "catalogRevision");
        revision_changed = before != after;
    }
    // A report of the store (a dropped, cut-off last write) comes once, with the first status after it.
    if (std::string notice = json_string(result, "storeNotice"); now_unlocked && !notice.empty())
        app.info_message = std::move(notice);
    app.status = std::move(result);
    if (now_unlocked && revision_changed && !app.conn.workspace_switching) follow_up(app, "snapshot");
}

void snapshot_received(App& app, BackendEvent& event, const ReplyContext&) {
    app.apply_workspace_state(std::move(event.result), std::move(event.prepared), std::move(event.texts));
    wipe_passphrases(app, false);
}

void unlocked(App& app, BackendEvent& event, const ReplyContext&) {
    app.apply_workspace_state(std::move(event.result), std::move(event.prepared), std::move(event.texts));
    wipe_passphrases(app, true);
    app.error_message.clear();
}

void store_locked(App& app, BackendEvent&, const ReplyContext&) {
    app.enter_locked();
    follow_up(app, "status");
}

void workspace_changed(App& app, BackendEvent&, const ReplyContext&) {
    if (app.conn.workspace_switching) {
        app.secrets.clear_copied();
        app.secrets.revealed.wipe();
        return;
    }
    app.reset_state(true);
    if (app.dialogs.form.has_value()) {
        app.dialogs.form->error =
            "Teamzugang wurde geändert. Deine Eingaben bleiben geöffnet; Rolle und Mitgliedschaft unter "
            "Arbeitsbereiche prüfen.";
        ++app.dialogs.form->error_count;
    }
    follow_up(app, "snapshot");
    follow_up(app, "status");
}

void backup_retried(App& app, BackendEvent&, const ReplyContext&) {
    follow_up(app, "status");
    follow_up(app, "snapshot");
}

// A package or backup opened for a look before it is applied; a preview asked for
// from a form is shown only while that form is still the one open.
void preview_received(App& app, BackendEvent& event, const ReplyContext& context) {
    if (!context.request_id || context.answers_form) {
        if (context.answers_form) app.dialogs.close_form();
        app.dialogs.preview = trelvik::Json{{"kind", event.method}, {"value", std::move(event.result)}};
    }
}

void link_ended(App& app) { app.conn.bridge.reset(); }

}  // namespace trelvik
