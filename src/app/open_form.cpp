/*
 * Carries an open form through one frame in two steps: prepare_open_form readies it and works out
 * flags for its dialog, and finish_open_form afterwards takes the form by value and either
 * releases it or sends its requests and puts it back into the slot. Both steps look up the traits
 * of the form's action, so a method's special needs come from that table. What must last from
 * frame to frame, such as the lease mark and the write context, is kept in the form itself.
 */
#include "app/open_form.hpp"

#include <cstdio>

#include "app/app.hpp"
#include "model/json_helpers.hpp"
#include "app/reply_table.hpp"
#include "app/request_gate.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "app/secrets.hpp"

namespace trelvik {

namespace {

bool non_empty_text(const trelvik::Json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

}  // namespace

// Each wider choice includes the narrower ones. Any other value, null included, grants diagnostics
// alone, the narrowest set.
trelvik::Json grant_scopes(const trelvik::Json& scope) {
    if (scope == "git") return {"diagnostics", "git"};
    if (scope == "write") return {"diagnostics", "git", "write"};
    return {"diagnostics"};
}

void grant_scopes_from_choice(trelvik::Json& params) {
    if (!params.is_object()) return;
    // Taken as a copy because the erase below removes the member it came from.
    const trelvik::Json scope = json_member_or_null(params, "scope");
    params.erase("scope");
    params["scopes"] = grant_scopes(scope);
}

std::string invitation_fingerprint(const Form& form) {
    const FormField* invitation = find_field(form.fields, "invitation");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Each byte gives two digits, high half first: 0xA7 becomes "a7", so 32 bytes become 64
    // characters.
    for (std::uint8_t byte : sha256_digest(invitation ? invitation->value.view() : std::string_view())) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// The hash is taken anew from the field's present text, so an edit after the check makes this
// false until the new code is checked.
bool invitation_checked(const Form& form) {
    return find_field(form.fields, "invitation") && form.invitation_preview &&
           form.invitation_preview->fingerprint == invitation_fingerprint(form);
}

std::string_view form_submit_label(const Form& form) {
    const FormTraits& traits = form_traits(form.action);
    // The unconfirmed label wins only while the form has no confirmation; after it comes the
    // method's own label, then the form's.
    if (!form.confirmation && traits.unconfirmed_submit_label != nullptr) return traits.unconfirmed_submit_label;
    if (traits.submit_label != nullptr) return traits.submit_label;
    return form.submit_label();
}

FormFrameFlags prepare_open_form(App& app, Form& form) {
    const FormTraits& traits = form_traits(form.action);
    FormFrameFlags flags;
    flags.write_form = is_write_method(form.action);
    // Stamped only while "contextId" is absent, so a later frame cannot move the form to another
    // context.
    if (flags.write_form && !(form.params.is_object() && form.params.contains("contextId")))
        stamp_write_context(form.params, app.state());

    const bool leased_kind = flags.write_form && !traits.without_lease;
    if (leased_kind) {
        const trelvik::Json& context_id = json_member_or_null(form.params, "contextId");
        const bool shared = !(context_id.is_string() && context_id.get_ref<const std::string&>() == "local");
        // A "team-edit-begin" still unanswered for another form only delays this one:
        // lease_requested stays false and a later frame tries again.
        if (shared && !form.lease_requested && !app.conn.waiting_for("team-edit-begin") && app.can_write()) {
            form.lease_requested = true;
            app.dispatch_request("team-edit-begin",
                                 {{"requestId", form.id},
                                  {"contextId", context_id},
                                  {"baseRevision", json_member_or_null(form.params, "baseRevision")}},
                                 form.id);
        }
        // Read from the params each time: the form counts as waiting until "editToken" holds a
        // non-empty string.
        flags.lease_pending = shared && !non_empty_text(json_member_or_null(form.params, "editToken"));
    }

    flags.writable = !flags.write_form || app.can_write();

    if (traits.needs_checked_invitation) flags.join_ready = invitation_checked(form);

    // The lookup keeps later frames from adding a second repeat field.
    if (traits.repeats_new_password && !find_field(form.fields, "passwordRepeat"))
        form.field("passwordRepeat", "Neue Passphrase wiederholen", "", FieldKind::Password);
    return flags;
}

void finish_open_form(App& app, Form form, const FormFrameResult& result) {
    // Closing goes first, so a generator, check or submit asked for in the same frame is dropped.
    if (result.close_requested) {
        app.dialogs.form.release(std::move(form));  // hands back a held lease
        return;
    }
    if (form.pending_generate) {
        trelvik::Json params = std::move(*form.pending_generate);
        // Moving the params out leaves the optional filled, so without the reset the request would
        // go out again next frame.
        form.pending_generate.reset();
        app.request("generate-password", std::move(params));
    }
    if (form.pending_invitation_check) {
        trelvik::Json params = std::move(*form.pending_invitation_check);
        form.pending_invitation_check.reset();
        app.request("team-preview-invitation", std::move(params));
    }
    if (form.inventory && form.inventory->preview_requested) {
        form.inventory->preview_requested = false;
        app.dispatch_request("team-preview-inventory",
                             {{"profileId", json_member_or_null(form.params, "profileId")},
                              {"inventory", inventory_preview_params(*form.inventory)}},
                             form.id);
    }
    // A submit while the same method is unanswered is ignored, so a double click sends one
    // request.
    if (result.submit_requested && !app.conn.waiting_for(form.action)) {
        FormPayload payload = form.payload();
        if (!payload.ok()) {
            form.error = payload.error;
            // Counts each failed attempt, even when the error text is the same as before.
            ++form.error_count;
        } else {
            trelvik::Json params = std::move(*payload.params);
            if (auto to_request = form_traits(form.action).to_request) to_request(params);
            app.dispatch_request(form.action, std::move(params), form.id);
        }
    }
    // Comes last because the steps above still read and change the form.
    app.dialogs.open_form(std::move(form));
}

}  // namespace trelvik
