/*
 * Opens, feeds and closes the live SSH and VNC sessions kept in app.sessions. Opening checks what
 * the server still lacks and leads to a form, the key page or a host scan before anything
 * connects. While a session is connected, polling sends its queued input, and the reply to that
 * same request brings back output or a picture. The remaining functions follow the window's focus
 * and tidy the VNC input when its desktop is out of view.
 */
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
#include "model/vnc_profile.hpp"

namespace trelvik {

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // Four characters for every started group of three bytes, plus the closing zero that
    // EVP_EncodeBlock writes: 5 bytes need 4 * 2 + 1 = 9. The returned length, here 8, leaves the
    // zero out, and the resize cuts it off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

void open_ssh_session(App& app, const trelvik::Json& server) {
    if (json_flag(server, "archived") || json_str_or_empty(server, "protocol") != "SSH") return;
    const trelvik::Json& id = json_member_or_null(server, "id");
    // The session already runs on this server, so its page is shown without a new request.
    if (app.sessions.ssh.connected && id.is_string() &&
        id.get_ref<const std::string&>() == app.sessions.ssh.server_id) {
        app.nav.enter_live_session(Page::SshConsole);
        return;
    }
    const int readiness = ssh_readiness(app.state(), server);
    switch (readiness) {
        case SshNoUser:
        case SshNoUsableKey:
            // Both cases are mended by editing the server, which a reader cannot do and is told
            // so.
            if (!app.can_write()) {
                app.error_message =
                    "Für den SSH-Zugang muss jemand mit Schreibrechten Benutzer und privaten Schlüssel zuordnen.";
                return;
            }
            if (readiness == SshNoUsableKey) {
                app.nav.open(Page::Keys);
                // Without a private key in the store the key page is where to go.
                if (!has_usable_private_key(json_member_or_null(app.state(), "keys"), app.state())) return;
            }
            app.dialogs.open_form(server_form(server, app.state()));
            return;
        // Only the scan is requested; the page does not change and no "ssh-open" goes out from
        // here.
        case SshHostUnconfirmed: app.request("host-scan", {{"id", id}}); return;
        default: break;
    }
    app.nav.enter_live_session(Page::SshConsole);
    if (!app.sessions.ssh.connected) {
        app.request("ssh-open", {{"id", id}});
        return;
    }
    // Falls back to the server's id when its record or name is not found.
    std::string running = app.sessions.ssh.server_id;
    if (const trelvik::Json* record =
            find_record_by_id(json_member_or_null(app.state(), "servers"), app.sessions.ssh.server_id)) {
        const trelvik::Json& name = json_member_or_null(*record, "name");
        if (name.is_string()) running = name.get<std::string>();
    }
    // Another server's session is running. It stays until the "ssh-open" reply arrives, because
    // ssh_opened is what ends it, so a failed connection does not cost the user the old one.
    app.dialogs.open_form(Form::create("SSH-Sitzung wechseln", "ssh-open")
                              .with_params({{"id", id}})
                              .with_confirmation("Die Sitzung auf " + running +
                                                 " schließen, sobald die Verbindung zu " +
                                                 std::string(json_str_or_empty(server, "name")) + " steht."));
}

// True once a key that is not archived has its id in "privateKeyIds". With only an archived key
// listed there, the answer is false.
bool has_usable_private_key(const trelvik::Json& keys, const trelvik::Json& state) {
    const trelvik::Json& private_ids = json_member_or_null(state, "privateKeyIds");
    if (!keys.is_array() || !private_ids.is_array()) return false;
    for (const trelvik::Json& key : keys) {
        if (json_flag(key, "archived")) continue;
        const trelvik::Json& id = json_member_or_null(key, "id");
        for (const trelvik::Json& private_id : private_ids)
            if (json_equal(id, private_id)) return true;
    }
    return false;
}

// The result points into the given array, so it holds only while that array is neither changed nor
// freed.
const trelvik::Json* find_record_by_id(const trelvik::Json& records, std::string_view id) {
    if (!records.is_array()) return nullptr;
    for (const trelvik::Json& record : records) {
        const trelvik::Json& value = json_member_or_null(record, "id");
        if (value.is_string() && value.get_ref<const std::string&>() == id) return &record;
    }
    return nullptr;
}

void open_vnc_page(App& app, const trelvik::Json& server) {
    app.nav.enter_live_session(Page::VncViewer);
    if (app.sessions.vnc.connected && app.nav.selected_server_id() == app.sessions.vnc.server_id) return;
    // A server with a "vnc" object needs no profile form, and without write access none could be
    // saved.
    if (json_member_or_null(server, "vnc").is_object() || !app.can_write()) return;
    app.dialogs.open_form(vnc_profile_form(server, app.state()));
}

bool close_remote_session(App& app, Page kind) {
    if (kind != Page::SshConsole && kind != Page::VncViewer) return false;
    // One close at a time; the caller may try again after the reply.
    if (app.conn.waiting_for("remote-close")) return false;
    const bool ssh = kind == Page::SshConsole;
    app.request("remote-close", {{"kind", ssh ? "ssh" : "vnc"}});
    // The local side ends at once, without waiting for the backend's answer.
    if (ssh) app.sessions.end_ssh();
    else app.sessions.end_vnc();
    return true;
}

void poll_remote_sessions(App& app) {
    const Instant now = app.now();
    // At most one round in 100 ms, however often frames are drawn.
    if (now - app.conn.last_poll_at <= std::chrono::milliseconds(100)) return;
    // One "ssh-io" at a time keeps the input in order; meanwhile new bytes wait in the queue. It
    // goes out with empty input too, since its reply is what carries the output.
    if (app.sessions.ssh.connected && !app.conn.waiting_for("ssh-io")) {
        std::vector<std::uint8_t>& queued = app.sessions.ssh.pending_input;
        // With 70000 bytes queued, 65536 go now and 4464 stay for the next round.
        const std::size_t count = std::min<std::size_t>(65536, queued.size());
        std::vector<std::uint8_t> taken(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(count));
        queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(count));
        std::string encoded = base64(taken);
        app.request("ssh-io", {{"sessionId", app.sessions.ssh.session_id}, {"inputBase64", encoded}});
        // Cleared only after the request has been built from them, as typed input may hold a
        // password.
        OPENSSL_cleanse(taken.data(), taken.size());
        secure::wipe(encoded);
    }
    if (app.sessions.vnc.connected && !app.conn.waiting_for("vnc-io")) {
        trelvik::Json events = trelvik::Json::array();
        // Up to 256 events a round, oldest first: of 300, 44 wait. An empty list is still sent, to
        // fetch the next picture.
        for (int i = 0; i < 256 && !app.sessions.vnc.input.queue.empty(); ++i) {
            events.push_back(app.sessions.vnc.input.queue.front().to_json());
            app.sessions.vnc.input.queue.pop_front();
        }
        app.request("vnc-io", {{"sessionId", app.sessions.vnc.session_id}, {"inputEvents", std::move(events)}});
    }
    app.conn.last_poll_at = now;
}

void begin_remote_frame(App& app, const InputEvents* input) {
    // Only the pointer is kept, so the events must outlive its use in this frame; null replaces
    // the earlier pointer too.
    app.sessions.view.frame_input = input;
    if (input == nullptr) return;
    // The last focus event wins; without one the earlier value stays.
    for (const InputEvent& e : *input)
        if (e.kind == InputKind::Focus) app.sessions.view.window_focused = e.focused;
}

void vnc_housekeeping(App& app) {
    if (app.nav.page() != Page::VncViewer) {
        app.sessions.vnc.forget_password();
    }
    // Locking, leaving the page or selecting another server each count as out of view, though the
    // session itself stays connected.
    const bool shown =
        app.unlocked && app.nav.page() == Page::VncViewer && app.nav.selected_server_id() == app.sessions.vnc.server_id;
    if (app.sessions.vnc.connected && !shown) vnc_release_all(app.sessions.vnc.input);
}

}  // namespace trelvik
