/*
 * Shows the selected server's remote desktop while its VNC session is connected, and otherwise a
 * connect view with profile summary, password field and button. The live view swaps in a newly
 * arrived frame, scales it to the room, and hands this frame's input with the image's position to
 * the translator, which works on `vnc.input`. The typed password lives in the shared session
 * state: it is wiped when the request is sent and dropped once the desktop shows.
 */
#include "remote/vnc_viewer_tab.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/secret_input.hpp"
#include "look/spinner.hpp"
#include "look/texture.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "model/vnc_input.hpp"
#include "model/vnc_profile.hpp"
#include "platform/access_tree.hpp"
#include "platform/gl_texture.hpp"
#include "remote/remote_session_status.hpp"

namespace trelvik {

namespace {

// Only a connected session counts, so a lost connection leads back to the connect view, unlike in
// the SSH tab.
bool live_here(const Navigation& nav, const LiveSessions& sessions) {
    return sessions.vnc.server_id == nav.selected_server_id() && sessions.vnc.connected;
}

bool archived(const trelvik::Json& server) { return json_flag(server, "archived"); }

// The desktop shrunk to the room, never enlarged.
float desktop_scale(float width, float height, std::uint64_t remote_width, std::uint64_t remote_height) {
    // Both divisors must be above zero, which `live_view` checks first. A 1920x1200 desktop in a
    // room of 1280x600 gives the smaller of 0.667 and 0.5, so 0.5 and an image of 960x600. A
    // height of zero or less counts as 1, which keeps the scale positive.
    float scale =
        std::min(width / static_cast<float>(remote_width), std::max(height, 1.0f) / static_cast<float>(remote_height));
    if (std::isnan(scale)) scale = width / static_cast<float>(remote_width);
    return std::min(scale, 1.0f);
}

void live_view(PageContext app, const trelvik::Json& server) {
    app.sessions().vnc.forget_password();
    remote_session_status(app, server, true);
    if (!live_here(app.nav(), app.sessions())) return;  // closed from the status row

    VncSession& vnc = app.sessions().vnc;
    // The new texture is in place before the old one is released, so `vnc.texture` never names a
    // released one. Resetting the frame keeps it from being uploaded again in the next pass.
    if (vnc.pending_frame) {
        const TextureHandle old = vnc.texture;
        vnc.texture = upload_texture(*vnc.pending_frame);
        vnc.pending_frame.reset();
        if (old) release_texture(old);
    }
    // Also keeps a zero size out of the divisions in `desktop_scale`.
    if (!vnc.texture || vnc.remote_width == 0 || vnc.remote_height == 0) {
        spinner();
        ImGui::SameLine();
        text_label("Desktop wird geladen …", false);
        return;
    }
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float scale = desktop_scale(avail.x, avail.y, vnc.remote_width, vnc.remote_height);
    // Rounded down to whole points so the image never exceeds the room: 1366x768 at 0.7 is 956.2
    // by 537.6 and becomes 956x537.
    const ImVec2 size(std::floor(static_cast<float>(vnc.remote_width) * scale),
                      std::floor(static_cast<float>(vnc.remote_height) * scale));

    // Its own window without keyboard navigation, so that Tab, the arrows and
    // Escape reach the remote desktop.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("vnc-view", ImVec2(size.x, size.y), false, flags);
    // This corner places the image, the access node and the input mapping; all three must use the
    // same one for clicks to land where they are seen.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(
        "vnc-desktop", size,
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
    ImGui::GetWindowDrawList()->AddImage(toolkit_texture(vnc.texture), min, ImVec2(min.x + size.x, min.y + size.y));
    // The flag keeps hover true while another item is active, for instance during a drag that
    // began elsewhere.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    RemoteViewState& view = app.sessions().view;
    // A left click on the image takes the keyboard and one outside gives it up; other buttons
    // leave the focus alone.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) view.vnc_focused = true;
    else if (!hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) view.vnc_focused = false;
    if (ImGui::IsAnyItemActive() && !ImGui::IsItemActive()) view.vnc_focused = false;
    const bool focused = view.window_focused && view.vnc_focused;
    access_node("vnc-desktop", "image", "Entfernter Desktop",
                std::to_string(vnc.remote_width) + "x" + std::to_string(vnc.remote_height), true, std::nullopt,
                AccessRect{min.x, min.y, size.x, size.y});
    if (focused) access_tree().set_focus("vnc-desktop");
    ImGui::EndChild();
    ImGui::PopStyleVar();

    // The view is fully drawn by now, so without recorded input only the translation is skipped.
    if (view.frame_input == nullptr) return;
    const ImGuiIO& io = ImGui::GetIO();
    VncViewerInfo info;
    info.image = {min.x, min.y, size.x, size.y};
    info.interaction = info.image;
    info.focused = focused;
    info.remote_width = vnc.remote_width;
    info.remote_height = vnc.remote_height;
    // A popup or dialog over the desktop takes the pointer where the toolkit says so.
    const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const ImVec2 mouse = io.MousePos;
    // The toolkit knows hover only for the present pointer position. For another point, such as
    // one the pointer passed earlier in the frame, only an open popup rules the desktop out. The
    // values are captured by copy, so the function does not depend on these locals.
    info.topmost_at = [popup_open, hovered, mouse](VncPoint p) {
        if (popup_open) return false;
        if (p.x == mouse.x && p.y == mouse.y) return hovered;
        return true;
    };
    std::optional<VncPoint> pointer;
    // Stays empty when the toolkit has no valid mouse position.
    if (ImGui::IsMousePosValid()) pointer = VncPoint{mouse.x, mouse.y};
    translate_vnc_input(vnc.input, *view.frame_input, pointer, info);
}

void vnc_setup_card(PageContext app, const trelvik::Json& server, const trelvik::Json& profile) {
    if (remote_button("Verbindung einrichten", app.can_write()))
        app.dialogs().open_form(vnc_profile_form(server, app.state()));
    if (!profile.is_object()) return;
    const trelvik::Json& transport = json_member_or_null(profile, "transport");
    // Only the exact string "ssh" means a tunnel; a missing or different transport reads as
    // direct.
    const bool tunnel = transport.is_string() && transport.get_ref<const std::string&>() == "ssh";
    // `dump` writes the port as JSON, so the number 5900 gives a summary such as "desk:5900 ·
    // SSH-Tunnel".
    const std::string summary = json_string(profile, "host") + ":" + json_member_or_null(profile, "port").dump() +
                                " · " + (tunnel ? "SSH-Tunnel" : "Direkt");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text_label(summary, false);
}

void vnc_connect_bar(PageContext app, const trelvik::Json& server, const trelvik::Json& profile) {
    const bool opening = app.waiting_for("vnc-open");
    const bool has_profile = profile.is_object();
    // Without a profile the button opens the form, which needs write permission; with one,
    // connecting is open to read-only users too.
    const bool enabled = !archived(server) && (has_profile || app.can_write()) && !opening;
    if (remote_button("VNC verbinden", enabled)) {
        if (has_profile) {
            // The request has to be built before the wipe, since it takes the password from the
            // field. The field is empty afterwards, and another attempt needs it typed again.
            app.request("vnc-open",
                        {{"id", json_member_or_null(server, "id")}, {"password", app.sessions().vnc.password.str()}});
            app.sessions().vnc.password.wipe();
        } else {
            app.dialogs().open_form(vnc_profile_form(server, app.state()));
        }
    }
    // `opening` was read before the click, so the spinner and the cancel button appear from the
    // next frame on.
    if (!opening) return;
    ImGui::SameLine();
    spinner();
    ImGui::SameLine();
    text_label("Verbindet …", false);
    ImGui::SameLine();
    if (remote_button("Abbrechen", !app.waiting_for("remote-close"))) app.close_remote_session(Page::VncViewer);
}

void connect_view(PageContext app, const trelvik::Json& server) {
    section_heading("VNC Viewer");
    const trelvik::Json& id = json_member_or_null(server, "id");
    const trelvik::Json& profile = json_member_or_null(server, "vnc");
    // Comes before the field and the connect button, so both work with what this call leaves of
    // the password for this server and profile.
    app.sessions().vnc.keep_password_for(id, profile);
    vnc_setup_card(app, server, profile);
    const trelvik::Json& credential = json_member_or_null(profile, "credentialId");
    // A non-empty credential id in the profile replaces the typed password, so the field is left
    // out.
    if (!(credential.is_string() && !credential.get_ref<const std::string&>().empty())) {
        ImGui::SetNextItemWidth(240.0f);
        input_password("##vnc-password", app.sessions().vnc.password, 0, "VNC-Passwort (falls erforderlich)");
        access_node("vnc-password", "password", "VNC-Passwort (falls erforderlich)", {}, true, std::nullopt,
                    item_rect());
        if (ImGui::IsItemActive()) access_tree().set_focus("vnc-password");
    }
    vnc_connect_bar(app, server, profile);
    // A session of the selected server would have led to the live view, so a connected one here
    // belongs to another server.
    if (app.sessions().vnc.connected)
        text_label("Die aktive VNC-Sitzung gehört zu einem anderen Server. Verbinden ersetzt sie.");
}

}  // namespace

void vnc_viewer_tab(PageContext app) {
    const std::optional<trelvik::Json> selected = app.selected_server();
    if (!selected) return;
    if (live_here(app.nav(), app.sessions())) live_view(app, *selected);
    else connect_view(app, *selected);
}

}  // namespace trelvik
