// The replies and notifications with handling of their own; every other
// successful method takes the generic success of the event pump.
#include <chrono>

#include "model/address.hpp"
#include "app/app.hpp"
#include "app/app_event_context.hpp"
#include "app/comparison_upload.hpp"
#include "model/json_helpers.hpp"
#include "model/vnc_frames.hpp"
#include "lib/base64/base64.hpp"
#include "platform/gl_texture.hpp"
#include "app/lock_card_model.hpp"
#include "app/secret_guard.hpp"
#include "app/state_preparation.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "app/team_create_form.hpp"

namespace trelvik {

namespace {

// Indents by two spaces for the output dialogs. The library's dump throws on a string that is not
// valid UTF-8; catching it here keeps such a reply from throwing out of apply_success, and the
// dialog gets an empty text instead.
std::string pretty_json(const nlohmann::json& value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception&) {
        return {};  // invalid UTF-8 inside a text
    }
}

// Accepts both integer forms the JSON library keeps, unsigned and signed, as long as the value is
// not negative. So 7 is returned, while -1, 1.5, "7" and null give nullopt, which callers can tell
// apart from a real 0.
std::optional<std::uint64_t> number_member(const nlohmann::json& result, std::string_view name) {
    const nlohmann::json& value = json_member_or_null(result, name);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

// The text of a secret-carrying result, moved out so that only one copy exists.
std::string take_text(nlohmann::json& result) {
    // A result that is not text gives an empty string, which the reveal branch below treats as a
    // failure. The swap leaves an empty string behind in the result.
    if (!result.is_string()) return {};
    std::string text;
    text.swap(result.get_ref<std::string&>());
    return text;
}

}  // namespace

// Compares the method name branch by branch; a branch that handles the reply returns, and what is
// left reaches generic_success at the end. `result` is a reference into the event, so a branch
// that moves it out must not read it afterwards. The context tells whether the reply belongs to
// the form now open, which decides if a branch may close or fill that form.
void App::apply_success(BackendEvent& event, const EventContext& context) {
    const std::string& method = event.method;
    nlohmann::json& result = event.result;

    // --- store, lock and status ------------------------------------------
    if (method == "status") {
        // Without a workspace object, or without its flag set, the store counts as locked.
        bool now_unlocked = false;
        const nlohmann::json& workspace = json_member_or_null(result, "workspace");
        if (workspace.is_object()) {
            now_unlocked = json_flag(workspace, "unlocked");
        }
        // Only the change from unlocked to locked runs the locking step; a further status that
        // still says locked does not repeat it.
        if (!now_unlocked && unlocked) enter_locked();
        bool revision_changed = false;
        // The revisions must be compared before `status` is overwritten below, because `before`
        // points into the old status and `after` into the result that is about to be moved. Going
        // from revision 7 to 8 asks for a snapshot; 7 to 7 does not.
        if (now_unlocked) {
            const nlohmann::json& before =
                json_member_or_null(json_member_or_null(status, "workspace"), "catalogRevision");
            const nlohmann::json& after = json_member_or_null(workspace, "catalogRevision");
            revision_changed = before != after;
        }
        status = std::move(result);
        // No snapshot is asked for during a workspace switch, since the reply that ends the switch
        // brings the new state with it.
        if (now_unlocked && revision_changed && !conn.workspace_switching) follow_up("snapshot");
        return;
    }
    if (method == "snapshot" || method == "unlock") {
        apply_workspace_state(std::move(result), std::move(event.prepared));
        // A snapshot also arrives as a follow-up to other actions, so it leaves the error line
        // standing; only an unlock clears it.
        wipe_passphrases(*this, method == "unlock");
        if (method == "unlock") error_message.clear();
        return;
    }
    if (method == "lock" || method == "restore-backup" || method == "locked") {
        enter_locked();
        follow_up("status");
        return;
    }
    if (method == "workspace-changed") {
        // During a switch only the secrets are dropped. The full reset below is left out, because
        // the switch's own reply replaces the state.
        if (conn.workspace_switching) {
            secrets.clear_copied();
            secrets.revealed.wipe();
            return;
        }
        // The form is looked at after the reset, so the message goes to one that is still open.
        // The error counter rises even when the text is the same as before.
        reset_state(true);
        if (dialogs.form.has_value()) {
            dialogs.form->error =
                "Teamzugang wurde geändert. Deine Eingaben bleiben geöffnet; Rolle und Mitgliedschaft unter "
                "Arbeitsbereiche prüfen.";
            ++dialogs.form->error_count;
        }
        follow_up("snapshot");
        follow_up("status");
        return;
    }
    if (method == "retry-backup") {
        follow_up("status");
        follow_up("snapshot");
        return;
    }
    if (method == "activity" || method == "team-edit-end") return;

    // --- servers -------------------------------------------------------------
    if (method == "save-server") {
        // The saved server is shown if the reply answers the open form, or if there is neither an
        // open form nor a request id. When the user has closed that form or opened another one
        // meanwhile, the page and selection stay as they are, and only the message and the refresh
        // below happen.
        if ((!context.form_open && !context.request_id) || context.answers_form) {
            nav.selected_server_id = result.is_string() ? result.get<std::string>() : std::string();
            nav.page = Page::Overview;
            if (context.answers_form) dialogs.close_form();
        }
        error_message.clear();
        info_message = "Server gespeichert.";
        follow_up("snapshot");
        follow_up("status");
        return;
    }
    if (method == "host-scan") {
        dialogs.host_key_scan = std::move(result);
        return;
    }
    if (method == "ssh-test") {
        dialogs.show_output("Ergebnis der SSH-Prüfung", pretty_json(result));
        return;
    }
    if (method == "mcp-test") {
        dialogs.show_output("MCP-Verbindungstest", pretty_json(result));
        return;
    }
    if (method == "import-ssh" && result.is_object() && result.contains("servers")) {
        // From here the checked entries become a second form that asks for confirmation. A reply
        // whose form is gone is dropped, as there is no input left to confirm. A reply without
        // "servers" does not enter this branch and ends in the generic success.
        if (!context.answers_form || !dialogs.form.has_value()) return;
        std::optional<Form> first = dialogs.form.take();  // its lease passes to the confirmation form
        FormPayload payload = first->payload();
        if (!payload.ok()) {
            dialogs.form.release(std::move(*first));  // nothing takes the lease over: hand it back
            return;
        }
        nlohmann::json& built = *payload.params;
        // Only the text and these three keys go on to the confirmation. The check with contains
        // keeps an absent key absent instead of adding it as null.
        nlohmann::json params = {{"text", json_member_or_null(built, "text")}};
        for (const char* key : {"contextId", "baseRevision", "editToken"})
            if (built.contains(key)) params[key] = built[key];
        Form next = Form::create("SSH-Import prüfen", "import-ssh");
        next.with_confirmation("Diese Einträge importieren. Vorhandene Ziele überspringen.");
        // `token` points into `params`, so it has to be read before `params` is moved into the
        // form. A non-empty token means a lease is already held, and the new form is marked as
        // having requested it.
        const nlohmann::json& token = json_member_or_null(params, "editToken");
        next.lease_requested = token.is_string() && !token.get_ref<const std::string&>().empty();
        next.with_params(std::move(params));
        std::string message;
        const std::vector<std::string> lines = import_server_lines(json_array(result, "servers"));
        // Newlines go between the lines only: two entries "a" and "b" give "a\nb", then a blank
        // line and the warnings follow.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) message += '\n';
            message += lines[i];
        }
        message += "\n\n";
        message += json_string(result, "warnings");
        next.message = std::move(message);
        // The first form's input is wiped only now, after the text and keys have been copied out
        // of it.
        secure::wipe_json(built);
        first.reset();  // dropped without handing back: `next` holds the lease now
        dialogs.form = std::move(next);
        return;
    }
    if (method == "preview-import" || method == "preview-backup" || method == "preview-previous") {
        // Shown if it answers the open form or carries no request id; the preview for a form
        // closed in the meantime is dropped. The method name is stored as the kind, so the
        // dialog's reader knows which of the three previews it holds.
        if (!context.request_id || context.answers_form) {
            if (context.answers_form) dialogs.close_form();
            dialogs.preview = nlohmann::json{{"kind", method}, {"value", std::move(result)}};
        }
        return;
    }

    // --- vault ---------------------------------------------------------------
    if (method == "reveal-credential") {
        // The wish to copy holds for one reveal. It is read and reset before any return, so a
        // failed read cannot make the next reveal go to the clipboard.
        const bool copy = secrets.copy_on_reveal;
        secrets.copy_on_reveal = false;
        std::string text = take_text(result);
        if (text.empty()) {
            // An empty or non-text result is no secret: copying it would empty
            // the clipboard and claim a secret was copied.
            secure::wipe(text);
            error_message = "Das Geheimnis konnte nicht gelesen werden.";
            return;
        }
        // A secret goes either to the clipboard or to the display, not to both; the displayed one
        // is stored together with the time of its reveal.
        if (copy) copy_to_clipboard(*this, std::move(text), true);
        else secrets.revealed.replace(std::move(text), now());
        return;
    }
    if (method == "team-invitation-code") {
        secrets.revealed.replace(take_text(result), now());
        return;
    }
    if (method == "generate-password") {
        // The request id must be that of the open form: a password generated for form 3 is not
        // written into form 4 opened since.
        if (!context.form_open || !dialogs.form.has_value() || number_member(result, "requestId") != dialogs.form->id)
            return;
        FormField* secret = find_field(dialogs.form->fields, "secret");
        if (!secret) return;
        // The old value is wiped before the new one is set. A reply without a text password
        // therefore leaves the field empty. The assignment takes a view, so the local text still
        // holds the password and is wiped on its own.
        secret->value.wipe();
        std::string text;
        if (result.is_object() && json_member_or_null(result, "password").is_string())
            text = take_text(result["password"]);
        secret->value = std::string_view(text);
        secure::wipe(text);
        return;
    }

    // --- AI grants and approvals ----------------------------------------------
    if (method == "grant" || method == "grant-catalog") {
        if (context.answers_form) dialogs.close_form();
        dialogs.show_output(
            "KI-Client verbinden",
            "Diesen MCP-Eintrag im gewählten Client konfigurieren. Die App muss geöffnet und entsperrt bleiben.\n\n" +
                pretty_json(json_member_or_null(result, "configuration")));
        follow_up("status");
        return;
    }
    if (method == "approve") {
        dialogs.shown_approval.reset();
        follow_up("status");
        return;
    }

    // --- team workspaces ---------------------------------------------------------
    if (method == "team-edit-begin") {
        // The token goes into the parameters of the form that asked for the lease, so that its
        // submit carries it. If that form is gone, the lease is ended at once, as nobody else
        // would hand it back.
        const nlohmann::json token = json_member_or_null(result, "editToken");
        if (context.form_open && dialogs.form.has_value() && number_member(result, "requestId") == dialogs.form->id) {
            dialogs.form->params["editToken"] = token;
        } else {
            dispatch_request("team-edit-end", {{"editToken", token}});
        }
        return;
    }
    if (method == "team-prepare") {
        team.workspaces_tab = false;
        // The call stands to the left of the &&, so it runs even while a form is open; the create
        // form itself opens only when no other form would be replaced.
        if (team.take_prepare_opens_form() && !context.form_open) open_team_create_form(*this, result);
        nav.page = Page::Workspaces;
        follow_up("snapshot");
        follow_up("status");
        return;
    }
    if (method == "team-create" || method == "team-join") {
        team.workspaces_tab = false;
        if (context.answers_form) dialogs.close_form();
        error_message.clear();
        nav.page = Page::Workspaces;
        info_message = method == "team-create" ? "Gemeinsamer Arbeitsbereich erstellt. Zum Öffnen auswählen."
                                               : "Beitritt bestätigt. Zum Öffnen auswählen.";
        follow_up("snapshot");
        follow_up("status");
        return;
    }
    if (is_state_returning_team_method(method)) {
        // Cleared for each method of this group, not just for "team-select". From here on a status
        // reply may ask for a snapshot again, and "workspace-changed" resets fully.
        conn.workspace_switching = false;
        // A refresh leaves the open form and its input alone.
        if (context.answers_form && method != "team-refresh") dialogs.close_form();
        if (method == "team-resolve" || method == "team-discard") team.comparison = ComparisonState{};
        // The selected server id belongs to the workspace being left, so it is cleared before the
        // new state is applied.
        if (method == "team-select") {
            nav.page = Page::Home;
            nav.selected_server_id.clear();
        }
        apply_workspace_state(std::move(result), std::move(event.prepared));
        error_message.clear();
        info_message = "Arbeitsbereich aktualisiert.";
        follow_up("status");
        return;
    }
    if (method == "team-compare") {
        // A new comparison starts with no choices, a closed reader and no queued chunks, so
        // nothing picked for an earlier one is sent under the new id.
        team.comparison.comparison = std::move(result);
        team.comparison.choices.clear();
        team.comparison_show_changes = false;
        team.comparison.reader = ValueReader{};
        team.comparison.chunk_queue.reset();
        nav.page = Page::Workspaces;
        error_message.clear();
        info_message.clear();
        follow_up("snapshot");
        return;
    }
    if (method == "team-comparison-page" || method == "team-comparison-value" || method == "team-comparison-choices") {
        if (!team.comparison.comparison) return;
        // Replies can arrive after another comparison was started; one with a different id is
        // dropped.
        if (json_member_or_null(*team.comparison.comparison, "comparisonId") !=
            json_member_or_null(result, "comparisonId"))
            return;
        if (method == "team-comparison-page") {
            // The page takes the place of the whole comparison, while the choices made so far and
            // the reader stay.
            team.comparison.comparison = std::move(result);
        } else if (method == "team-comparison-choices") {
            // The answer to one chunk of choices is what sends the next, so the chunks go out one
            // after the other.
            send_next_choice_chunk(*this);
        } else {
            ValueReader& reader = team.comparison.reader;
            if (reader.state == ReaderState::Closed) return;
            const nlohmann::json& value = json_member_or_null(result, "value");
            // The value must match the reader in all three members. If the user has moved on to
            // another key or to the other side, the late answer is dropped. The pairs hold
            // pointers, so no text is copied for the comparison.
            for (auto [name, expected] : {std::pair<const char*, const std::string*>{"kind", &reader.kind},
                                          {"key", &reader.key},
                                          {"side", &reader.side}}) {
                const nlohmann::json& member = json_member_or_null(value, name);
                if (!member.is_string() || member.get_ref<const std::string&>() != *expected) return;
            }
            // A section with an offset is taken only while the reader waits for exactly that
            // offset: when it waits for 200, an answer for 100 is dropped. A value without an
            // offset is taken only while one is already showing.
            if (std::optional<std::uint64_t> offset = number_member(value, "offset")) {
                if (reader.state != ReaderState::Waiting || *offset != reader.offset) return;
            } else if (reader.state != ReaderState::Showing) {
                return;
            }
            reader.section = value;
            reader.state = ReaderState::Showing;
        }
        return;
    }
    if (method == "team-preview-inventory") {
        if (context.answers_form && dialogs.form.has_value() && dialogs.form->inventory)
            accept_inventory_preview(*dialogs.form->inventory, result);
        return;
    }
    if (method == "team-preview-invitation") {
        // Matched by request id, so the fingerprint and address shown belong to the invitation
        // entered in this form.
        if (context.form_open && dialogs.form.has_value() && number_member(result, "requestId") == dialogs.form->id)
            dialogs.form->invitation_preview =
                InvitationPreview{json_string(result, "fingerprint"), json_string(result, "address")};
        return;
    }

    // --- updates -------------------------------------------------------------------
    if (method == "check-update") {
        views.update_check = std::move(result);
        return;
    }
    if (method == "download-update") {
        info_message = json_string(result, "message");
        return;
    }

    // --- remote sessions ---------------------------------------------------------
    if (method == "ssh-open" || method == "vnc-open" || method == "ssh-io" || method == "vnc-io" ||
        method == "ssh-resize" || method == "remote-close") {
        handle_session_reply(event, context);
        return;
    }

    // Reached by the methods without a branch above, and by an "import-ssh" reply that lists no
    // servers.
    generic_success(event, context);
}

namespace {

// Like number_member, but with 0 for anything unusable, so a missing width and a width of -5 both
// reach the size check as 0.
std::uint64_t non_negative_integer(const nlohmann::json& result, const char* key) {
    const nlohmann::json& value = json_member_or_null(result, key);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return 0;
}

// A whole desktop picture in a "vnc-io" answer; a frame of the wrong size or
// with a foreign character is dropped and the previous picture stays.
void accept_vnc_frame(VncSession& vnc, const nlohmann::json& result) {
    const nlohmann::json& frame = json_member_or_null(result, "frame");
    if (!frame.is_string()) return;
    const std::uint64_t width = non_negative_integer(result, "width"), height = non_negative_integer(result, "height");
    const std::string& text = frame.get_ref<const std::string&>();
    // The size is checked against the text's length before anything is decoded, so only accepted
    // sizes reach the decoding and the casts to int.
    if (!acceptable_frame(width, height, text.size())) return;
    std::optional<std::vector<std::uint8_t>> pixels = decode_hex_frame(text);
    if (!pixels) return;
    ImagePixels image{static_cast<int>(width), static_cast<int>(height), std::move(*pixels)};
    // Without a texture the picture waits in pending_frame. A later frame replaces one still
    // waiting, so only the newest is kept.
    if (vnc.texture) replace_texture(vnc.texture, image);
    else vnc.pending_frame = std::move(image);
    // Set only once a frame was accepted, so the remote size always matches the picture held.
    vnc.remote_width = width;
    vnc.remote_height = height;
}

}  // namespace

// An open reply replaces the session; an io reply must name the session that is open, or it is
// dropped. This keeps late output of an ended session out of the new one.
void App::handle_session_reply(BackendEvent& event, const EventContext& context) {
    const std::string& method = event.method;
    const nlohmann::json& result = event.result;
    if (method == "ssh-open") {
        if (context.answers_form) dialogs.close_form();
        error_message.clear();
        sessions.end_ssh();  // a new session starts on a fresh terminal
        sessions.ssh.connected = true;
        sessions.ssh.server_id = json_string(result, "serverId");
        sessions.ssh.session_id = json_string(result, "sessionId");
    } else if (method == "vnc-open") {
        error_message.clear();
        sessions.end_vnc();  // nothing of an earlier desktop is shown
        sessions.vnc.connected = true;
        sessions.vnc.server_id = json_string(result, "serverId");
        sessions.vnc.session_id = json_string(result, "sessionId");
    } else if (method == "ssh-io") {
        if (json_string(result, "sessionId") != sessions.ssh.session_id) return;
        sessions.ssh.connected = json_flag(result, "connected");
        // The connected flag is already updated at this point, so output that cannot be decoded is
        // skipped without losing the news that the session ended.
        const auto output = base64::decode(json_string(result, "outputBase64"));
        if (!output) return;
        sessions.ssh.terminal.screen.feed(output->data(), output->size());
        // Output may contain queries a terminal has to answer, such as for the cursor position.
        // The answers are appended behind the input already queued and go out with it in a later
        // poll.
        const std::vector<std::uint8_t> answers = sessions.ssh.terminal.screen.take_answers();
        sessions.ssh.pending_input.insert(sessions.ssh.pending_input.end(), answers.begin(), answers.end());
    } else if (method == "vnc-io") {
        if (json_string(result, "sessionId") != sessions.vnc.session_id) return;
        sessions.vnc.connected = json_flag(result, "connected");
        // An empty error leaves the message shown as it is. A frame in the same answer is still
        // taken, even beside an error.
        std::string error = json_string(result, "error");
        if (!error.empty()) error_message = std::move(error);
        accept_vnc_frame(sessions.vnc, result);
    } else if (method == "ssh-resize") {
        // The size may have changed again while this request was under way, so its answer is the
        // moment to send the newest one.
        send_newest_ssh_size();
    }
    // "remote-close": nothing beyond the common steps.
}

}  // namespace trelvik
