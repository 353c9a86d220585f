/*
 * Searches the application state in each frame for the server's key and for the confirmed host
 * key, and draws one line for each, with a fallback text when nothing matches. With details it
 * adds the fingerprints and a row of buttons, which send requests or open a form and change
 * nothing here themselves.
 */
#include "remote/ssh_access_card.hpp"

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "model/address.hpp"
#include "model/json_helpers.hpp"
#include "model/server_form.hpp"
#include "platform/access_tree.hpp"
#include "remote/remote_session_status.hpp"

namespace trelvik {

namespace {

const trelvik::Json* first_match(const trelvik::Json& records, const auto& matches) {
    // A missing list arrives as null and counts as empty. The returned pointer leads into
    // `records`, so it is good only while that JSON stays unchanged.
    if (!records.is_array()) return nullptr;
    for (const trelvik::Json& record : records)
        if (matches(record)) return &record;
    return nullptr;
}

void weak_label(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, current_palette().muted.vec4());
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    access_node(text, "text", text, {}, true, std::nullopt, item_rect());
}

void monospace(const std::string& text) {
    ImGui::PushFont(text_style_font(TextStyle::Monospace));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopFont();
    access_node(text, "text", text, {}, true, std::nullopt, item_rect());
}

// The key's name as a link to the key page, and what the store holds of it.
void ssh_key_status(PageContext app, const trelvik::Json& key) {
    const std::string name = json_string(key, "name");
    ImGui::PushStyleColor(ImGuiCol_Text, current_palette().accent.vec4());
    ImGui::TextUnformatted(name.c_str());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Read directly after the name is drawn, because the toolkit answers for the last item and the
    // label below becomes the next one.
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    access_node("ssh-key-link", "link", name, {}, true, std::nullopt, item_rect());
    ImGui::SameLine();
    const trelvik::Json& private_ids = json_member_or_null(app.state(), "privateKeyIds");
    const trelvik::Json& id = json_member_or_null(key, "id");
    // The list holds bare ids, not records, so the element itself is compared.
    const bool has_private = first_match(private_ids, [&](const trelvik::Json& p) { return json_equal(p, id); });
    // Archived wins: an archived key with a private part still shows as archived.
    weak_label(json_flag(key, "archived") ? "Schlüssel archiviert"
               : has_private              ? "Privater SSH-Schlüssel"
                                          : "Nur öffentlicher Schlüssel");
    if (clicked) app.nav().open(Page::Keys);
}

void ssh_access_actions(PageContext app, const trelvik::Json& server, bool not_archived) {
    const trelvik::Json id = json_member_or_null(server, "id");
    // Checking the host key needs neither a key nor a user, so only an archived server or a
    // running scan disables it.
    if (remote_button("Hostschlüssel prüfen", not_archived && !app.waiting_for("host-scan")))
        app.request("host-scan", {{"id", id}});
    ImGui::SameLine();
    // The readiness values are ordered, and a state ranked above SshReady passes too.
    const bool ready = ssh_readiness(app.state(), server) >= SshReady;
    const bool can_test = not_archived && ready && !app.waiting_for("ssh-test");
    if (remote_button("SSH-Anmeldung testen", can_test)) app.request("ssh-test", {{"id", id}});
    // Whatever disables it, a test running included, the hover says what a test needs.
    if (!can_test && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip(
            "Für den Test werden ein SSH-Benutzer, ein privater Schlüssel und ein bestätigter "
            "Hostschlüssel benötigt.");
    ImGui::SameLine();
    const bool writable = app.can_write();
    // Assigning depends on write permission alone, so it stays possible for an archived server,
    // unlike the two buttons before it.
    if (remote_button("Schlüssel zuordnen", writable)) app.dialogs().open_form(server_form(server, app.state()));
}

}  // namespace

void ssh_access_card(PageContext app, const trelvik::Json& server, bool details) {
    const trelvik::Json& key_id = json_member_or_null(server, "keyId");
    // The pointer stays null when no key record has the server's `keyId`, also when the key it
    // names is no longer in the list.
    const trelvik::Json* key = first_match(json_member_or_null(app.state(), "keys"), [&](const trelvik::Json& k) {
        return json_equal(json_member_or_null(k, "id"), key_id);
    });
    if (key != nullptr) {
        ssh_key_status(app, *key);
        if (details) monospace(json_string(*key, "fingerprint"));
    } else {
        text_label("Noch kein SSH-Schlüssel zugeordnet.");
    }
    const trelvik::Json& host = json_member_or_null(server, "host");
    const trelvik::Json& port = json_member_or_null(server, "port");
    // Host and port must both match: a pin for port 22 does not confirm the same host on port
    // 2222, and changing either in the server record brings back the unconfirmed text.
    const trelvik::Json* pin = first_match(json_member_or_null(app.state(), "hostPins"), [&](const trelvik::Json& p) {
        return json_equal(json_member_or_null(p, "host"), host) && json_equal(json_member_or_null(p, "port"), port);
    });
    if (pin != nullptr) {
        text_label("Hostschlüssel bestätigt");
        if (details) monospace(json_string(*pin, "fingerprint"));
    } else {
        weak_label("Hostschlüssel noch nicht bestätigt.");
    }
    if (details) ssh_access_actions(app, server, !json_flag(server, "archived"));
}

}  // namespace trelvik
