/*
 * Draws four modal popups in immediate mode, so each is drawn anew every frame for as long as its
 * caller keeps calling. A shared wrapper opens the popup, runs a body function and closes the
 * popup when the body returns true; that result goes back to the caller, which still owns the
 * shown value and has to drop it. The approval popup departs from this: its body always returns
 * false and its buttons merely send a request, so it ends when the caller stops drawing it. Bodies
 * that handle a secret also clear the toolkit's own text copies.
 */
#include "shell/fixed_dialogs.hpp"

#include "app/shell_context.hpp"
#include "look/dialog_parts.hpp"
#include "look/secret_input.hpp"
#include "look/widgets.hpp"
#include "model/approval_texts.hpp"
#include "model/json_helpers.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

// Opens the modal `id` at the dialog width for `max_width`; the body's result
// closes it.
template <class Body>
bool modal(const char* id, float max_width, Body body) {
    // When the popup is not being drawn this returns before the body runs and without the matching
    // end call. The caller then reads false as "still open" and keeps its value for the next
    // frame.
    if (!begin_themed_modal(id, dialog_width(max_width, window_content_size().x))) return false;
    const bool closed = body();
    // CloseCurrentPopup acts on the popup being drawn, so it has to come before end_themed_modal.
    if (closed) ImGui::CloseCurrentPopup();
    end_themed_modal();
    return closed;
}

void separator_between() {
    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();
}

}  // namespace

std::string host_key_server_line(const trelvik::Json& scan) {
    // dump() writes the port as JSON: host "db1" with the number 22 gives db1:22, while the text
    // "22" gives db1:"22".
    return json_string(scan, "host") + ":" + json_member_or_null(scan, "port").dump();
}

bool secret_value_dialog(PageContext app, const std::string& secret) {
    dialog_title("Geheimer Wert");
    text_label("Wird nach 15 Sekunden oder beim Schließen ausgeblendet.");
    {
        FramedBox box;
        const float height = scroll_height(window_content_size().y, 260, 40, 220);
        // Dear ImGui wants EndChild after every BeginChild, even one that returned false, which is
        // why the EndChild below stands outside this block.
        if (ImGui::BeginChild("secret-text", ImVec2(box.inner_width(), height), false)) {
            // The text area fills the box, set in the monospace face where l, I and | differ.
            if (std::optional<std::string> copied = readonly_text_view("Geheimer Wert", secret, 0, true, false, height))
                app.copy_to_clipboard(std::move(*copied), true);
            // Selecting in the view gave the toolkit a copy of the secret.
            if (ImGui::IsItemDeactivated()) wipe_text_edit_leftovers();
        }
        ImGui::EndChild();
    }
    text_label("Ein Verlauf deiner System-Zwischenablage kann Kopien behalten.");
    bool closed = false;
    {
        FooterRow footer;
        // Copying leaves the dialog open; just the close button and Escape set `closed`.
        if (footer.button("Für 30 Sekunden kopieren")) app.copy_to_clipboard(secret, true);
        if (footer.button("Schließen")) closed = true;
    }
    if (plain_escape_pressed()) closed = true;
    if (closed) {
        // The read-only view's toolkit copy of the secret goes with the dialog.
        end_text_edit();
        // The edit is ended before the wipe, because the buffers are to be cleared once no editor
        // is using them.
        wipe_text_edit_leftovers();
    }
    return closed;
}

bool host_key_dialog_body(PageContext app, const trelvik::Json& scan) {
    dialog_title("Hostschlüssel unabhängig prüfen");
    const float height = scroll_height(window_content_size().y, 210, 48, 360);
    // The box is declared inside this block, so its destructor runs before EndChild and the frame
    // is finished within the scroll area it began in.
    if (ImGui::BeginChild("hostscan-body", ImVec2(0, height), false)) {
        text_label(json_string(scan, "notice"));
        FramedBox box;
        text_label("Server");
        text_label(host_key_server_line(scan));
        ImGui::Dummy(ImVec2(0, 4));
        text_label("Fingerprint");
        // Compared character by character: a face where O and 0, l and I differ.
        ImGui::PushFont(text_style_font(TextStyle::Monospace));
        text_label(json_string(scan, "fingerprint"));
        ImGui::PopFont();
    }
    ImGui::EndChild();
    bool closed = false;
    {
        FooterRow footer;
        if (footer.button("Fingerprint stimmt mit unabhängigem Zugang überein")) {
            // Fingerprint and scan id are taken from the same `scan` that was drawn above, so the
            // confirmation names exactly the key the user compared. The dialog closes at once
            // without waiting for a reply.
            app.request("host-confirm", {{"confirmed", true},
                                         {"fingerprint", json_member_or_null(scan, "fingerprint")},
                                         {"scanId", json_member_or_null(scan, "scanId")}});
            closed = true;
        }
        if (footer.button("Abbrechen")) closed = true;
    }
    if (plain_escape_pressed()) closed = true;
    return closed;
}

bool result_text_dialog(const std::string& title, const std::string& text) {
    dialog_title(title);
    {
        FramedBox box;
        const float height = scroll_height(window_content_size().y, 190, 48, 430);
        // The title is supplied by the caller and doubles as the child's id, so a fixed scope
        // keeps it apart from other ids in the popup.
        ImGui::PushID("result-text");
        if (ImGui::BeginChild(title.c_str(), ImVec2(box.inner_width(), height), false))
            readonly_text_view(title.c_str(), text, 0, false, true);
        ImGui::EndChild();
        ImGui::PopID();
    }
    bool closed = false;
    {
        FooterRow footer;
        if (footer.button("Schließen")) closed = true;
    }
    if (plain_escape_pressed()) closed = true;
    return closed;
}

bool secret_dialog(PageContext app, const std::string& secret) {
    return modal("secret", 480, [&] { return secret_value_dialog(app, secret); });
}

bool host_key_dialog(PageContext app, const trelvik::Json& scan) {
    return modal("hostscan", 590, [&] { return host_key_dialog_body(app, scan); });
}

bool show_output_dialog(const std::string& title, const std::string& text) {
    return modal("output", 620, [&] { return result_text_dialog(title, text); });
}

void show_approval_dialog(ShellContext app, const trelvik::Json& approval) {
    // On screen it stays in front until the backend stops listing it.
    app.dialogs().shown_approval = json_string(approval, "id");
    ApprovalTexts texts = approval_texts(approval, app.unix_seconds());
    // The content comes from the shell context, not from approval_texts, and must be filled in
    // before the body below draws it.
    texts.content = app.approval_content(approval);
    modal("approval", 640, [&] {
        dialog_title(texts.title);
        const float height = scroll_height(window_content_size().y, 210, 48, 390);
        if (ImGui::BeginChild("approval-body", ImVec2(0, height), false)) {
            text_label(texts.client, false);
            separator_between();
            text_label(app.target_label(approval), false);
            separator_between();
            text_label(texts.remaining, false);
            text_label(texts.guidance);
            FramedBox box;
            text_label(texts.caption);
            readonly_text_view(texts.caption.c_str(), texts.content, box.inner_width(), false, true);
        }
        ImGui::EndChild();
        // This reference is used by the button handlers below, so `approval` has to outlive the
        // call; show_dialogs passes its own copy.
        const trelvik::Json& id = json_member_or_null(approval, "id");
        FooterRow footer;
        if (footer.button("Ablehnen")) app.request("approve", {{"allow", false}, {"id", id}});
        if (footer.button(texts.allow.c_str())) app.request("approve", {{"allow", true}, {"id", id}});
        // Returning false even after a button press leaves the popup up until the request is no
        // longer chosen for display.
        return false;
    });
}

}  // namespace trelvik
