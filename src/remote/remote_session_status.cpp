/*
 * Lays out one row: a button, the status word, then the target and the session kind pushed to the
 * right edge. The page on show selects the SSH or VNC wording, while the connected flag and the
 * requests still being waited for select the button. Clicks are only noted while the row is drawn
 * and acted on after its last widget, so closing or navigating never leaves half a row.
 */
#include "remote/remote_session_status.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/address.hpp"
#include "model/json_helpers.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {

namespace {

bool archived(const trelvik::Json& server) { return json_flag(server, "archived"); }

// The session's kind at the right edge, the target cut to the room left of it.
void terminal_header(bool ssh, const std::string& target) {
    const char* kind = ssh ? "SSH-Terminal" : "VNC Viewer";
    ImFont* strong = font_of(FontFamily::Medium, kButtonSize);
    const float kind_width = strong->CalcTextSizeA(kButtonSize, FLT_MAX, 0.0f, kind).x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine();
    const float start = ImGui::GetCursorPosX();
    const float right = ImGui::GetWindowContentRegionMax().x;
    // One spacing lies between target and kind, the other before the target. With the cursor at
    // 300, the right edge at 800, a kind 100 wide and a spacing of 8, the target gets 800 - 300 -
    // 100 - 16 = 384. The floor of 1 keeps the width positive in a narrow window.
    const float target_room = std::max(right - start - kind_width - 2 * spacing, 1.0f);
    const std::string shown = fit_text_with_ellipsis(ImGui::GetFont(), ImGui::GetFontSize(), target, target_room);
    const float target_width = ImGui::CalcTextSize(shown.c_str()).x;
    ImGui::SetCursorPosX(std::max(start, right - kind_width - spacing - target_width));
    ImGui::TextDisabled("%s", shown.c_str());
    if (ImGui::IsItemHovered() && shown != target) ImGui::SetTooltip("%s", target.c_str());
    // The access tree gets the full target even when the painted text is cut.
    access_node("session-target", "text", target, {}, true, std::nullopt, item_rect());
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - kind_width));
    ImGui::PushFont(strong);
    ImGui::TextUnformatted(kind);
    ImGui::PopFont();
    access_node("session-kind", "text", kind, {}, true, std::nullopt, item_rect());
}

}  // namespace

bool remote_button(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = plain_button(label);
    ImGui::EndDisabled();
    return clicked && enabled;
}

void remote_session_status(PageContext app, const trelvik::Json& server, bool connected) {
    const bool ssh = app.nav().page() == Page::SshConsole;
    const char* opening = ssh ? "ssh-open" : "vnc-open";
    std::string target;
    if (ssh) {
        target = server_address_text(server);
    } else {
        const trelvik::Json& vnc = json_member_or_null(server, "vnc");
        // A VNC profile with its own host string wins; otherwise the server's plain host is shown.
        target = json_member_or_null(vnc, "host").is_string() ? server_address_text(vnc) : json_string(server, "host");
    }
    const bool connecting = app.waiting_for(opening);
    const char* status = connected ? "Verbunden" : connecting ? "Verbindet …" : "Beendet";
    const bool closing = app.waiting_for("remote-close");

    bool close = false, reopen = false;
    if (connected || connecting) {
        // Disabled while a close is pending, so one session is not asked to close twice.
        close = remote_button(connected ? "Trennen" : "Abbrechen", !closing);
    } else {
        reopen = remote_button("Erneut verbinden", !archived(server));
    }
    ImGui::SameLine();
    ImGui::PushFont(font_of(FontFamily::Proportional, kSmallSize));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(status);
    ImGui::PopFont();
    access_node("session-status", "text", status, {}, true, std::nullopt, item_rect());
    terminal_header(ssh, target);
    ImGui::Separator();

    // A successful close leaves the page at once, so the callers test again whether their session
    // is still live before they draw on.
    if (close && app.close_remote_session(app.nav().page())) app.navigate_back();
    if (reopen) app.open_ssh_session(server);
}

}  // namespace trelvik
