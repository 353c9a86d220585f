#include "app/remote_sessions.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>

#include "app/app.hpp"
#include "model/address.hpp"
#include "model/json_helpers.hpp"
#include "model/server_form.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"

namespace trelvik {

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

void open_ssh_session(App& app, const nlohmann::json& server) {
    const nlohmann::json& archived = json_member_or_null(server, "archived");
    if ((archived.is_boolean() && archived.get<bool>()) || json_str_or_empty(server, "protocol") != "SSH") return;
    const nlohmann::json& id = json_member_or_null(server, "id");
    if (app.ssh.connected && id.is_string() && id.get_ref<const std::string&>() == app.ssh.server_id) {
        app.enter_ssh_console();
        return;
    }
    switch (ssh_readiness(app.state, server)) {
    case SshNoUser:
    case SshNoUsableKey:
        if (app.can_write()) app.form = server_form(server, app.state);
        else app.error_message = "Für den SSH-Zugang muss jemand mit Schreibrechten Benutzer und privaten Schlüssel zuordnen.";
        return;
    case SshHostUnconfirmed:
        app.request("host-scan", {{"id", id}});
        return;
    default:
        app.enter_ssh_console();
        app.request("ssh-open", {{"id", id}});
        return;
    }
}

void open_vnc_page(App& app, const nlohmann::json&) {
    if (!is_live_session_page(app.page)) {
        app.previous_page = app.page;
        app.previous_server = app.selected_server_id;
    }
    app.page = Page::VncViewer;
}

void poll_remote_sessions(App& app) {
    const Instant now = app.now();
    if (now - app.last_poll_at <= std::chrono::milliseconds(100)) return;
    if (app.ssh.connected && app.in_flight.count("ssh-io") == 0) {
        std::vector<std::uint8_t>& queued = app.ssh.pending_input;
        const std::size_t count = std::min<std::size_t>(65536, queued.size());
        std::vector<std::uint8_t> taken(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(count));
        queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(count));
        std::string encoded = base64(taken);
        app.request("ssh-io", {{"sessionId", app.ssh.session_id}, {"inputBase64", encoded}});
        OPENSSL_cleanse(taken.data(), taken.size());
        secure::wipe(encoded);
    }
    if (app.vnc.connected && app.in_flight.count("vnc-io") == 0) {
        nlohmann::json events = nlohmann::json::array();
        for (int i = 0; i < 256 && !app.vnc.input.queue.empty(); ++i) {
            events.push_back(app.vnc.input.queue.front().to_json());
            app.vnc.input.queue.pop_front();
        }
        app.request("vnc-io", {{"sessionId", app.vnc.session_id}, {"inputEvents", std::move(events)}});
    }
    app.last_poll_at = now;
}

void vnc_release_all(VncInput& input) {
    if (input.pressed_buttons != 0) {
        VncInputEvent up;
        up.type = VncInputEvent::Type::Pointer;
        if (input.pointer) {
            up.x = input.pointer->first;
            up.y = input.pointer->second;
        }
        input.queue.push_back(up);
        input.pressed_buttons = 0;
    }
    input.wheel_x = input.wheel_y = 0;
    for (std::uint32_t key : input.pressed_keys) input.queue.push_back(VncInputEvent{VncInputEvent::Type::Key, key, false});
    input.pressed_keys.clear();
}

void vnc_housekeeping(App& app) {
    if (app.page != Page::VncViewer) {
        secure::wipe(app.vnc.password);
        app.vnc.profile_server.clear();
        app.vnc.profile = nullptr;
    }
    const bool shown = app.unlocked && app.page == Page::VncViewer && app.selected_server_id == app.vnc.server_id;
    if (app.vnc.connected && !shown) vnc_release_all(app.vnc.input);
}

}  // namespace trelvik
