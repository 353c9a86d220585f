// The replies of the live SSH and VNC sessions: opening one, its output or frames,
// the terminal's size, and the filters that drop a reply of a session that ended.
#include "app/app.hpp"
#include "app/reply_handlers.hpp"
#include "lib/base64/base64.hpp"
#include "model/json_helpers.hpp"
#include "model/vnc_frames.hpp"
#include "platform/gl_texture.hpp"

namespace trelvik {

namespace {

// A whole desktop picture in a "vnc-io" answer; a frame of the wrong size or
// with a foreign character is dropped and the previous picture stays.
void accept_vnc_frame(VncSession& vnc, const trelvik::Json& result) {
    const trelvik::Json& frame = json_member_or_null(result, "frame");
    if (!frame.is_string()) return;
    const std::uint64_t width = number_member(result, "width").value_or(0);
    const std::uint64_t height = number_member(result, "height").value_or(0);
    const std::string& text = frame.get_ref<const std::string&>();
    if (!acceptable_frame(width, height, text.size())) return;
    std::optional<std::vector<std::uint8_t>> pixels = decode_hex_frame(text);
    if (!pixels) return;
    ImagePixels image{static_cast<int>(width), static_cast<int>(height), std::move(*pixels)};
    if (vnc.texture) replace_texture(vnc.texture, image);
    else vnc.pending_frame = std::move(image);
    vnc.remote_width = width;
    vnc.remote_height = height;
}

}  // namespace

bool for_other_ssh_session(const App& app, const BackendEvent& event) {
    return !event.session_id.empty() && event.session_id != app.sessions.ssh.session_id;
}

bool for_other_vnc_session(const App& app, const BackendEvent& event) {
    return !event.session_id.empty() && event.session_id != app.sessions.vnc.session_id;
}

bool resize_of_ended_session(const App& app, const BackendEvent& event) {
    return for_other_ssh_session(app, event) || !app.sessions.ssh.connected;
}

void ssh_opened(App& app, BackendEvent& event, const ReplyContext& context) {
    if (context.answers_form) app.dialogs.close_form();
    app.error_message.clear();
    app.sessions.end_ssh();  // a new session starts on a fresh terminal
    app.sessions.ssh.connected = true;
    app.sessions.ssh.server_id = json_string(event.result, "serverId");
    app.sessions.ssh.session_id = json_string(event.result, "sessionId");
}

void vnc_opened(App& app, BackendEvent& event, const ReplyContext&) {
    app.error_message.clear();
    app.sessions.end_vnc();  // nothing of an earlier desktop is shown
    app.sessions.vnc.connected = true;
    app.sessions.vnc.server_id = json_string(event.result, "serverId");
    app.sessions.vnc.session_id = json_string(event.result, "sessionId");
}

void ssh_output(App& app, BackendEvent& event, const ReplyContext&) {
    const trelvik::Json& result = event.result;
    SshSession& ssh = app.sessions.ssh;
    if (json_string(result, "sessionId") != ssh.session_id) return;
    ssh.connected = json_flag(result, "connected");
    const auto output = base64::decode(json_string(result, "outputBase64"));
    if (!output) return;
    ssh.terminal.screen.feed(output->data(), output->size());
    const std::vector<std::uint8_t> answers = ssh.terminal.screen.take_answers();
    ssh.pending_input.insert(ssh.pending_input.end(), answers.begin(), answers.end());
}

void vnc_frame(App& app, BackendEvent& event, const ReplyContext&) {
    const trelvik::Json& result = event.result;
    VncSession& vnc = app.sessions.vnc;
    if (json_string(result, "sessionId") != vnc.session_id) return;
    vnc.connected = json_flag(result, "connected");
    std::string error = json_string(result, "error");
    if (!error.empty()) app.error_message = std::move(error);
    accept_vnc_frame(vnc, result);
}

void ssh_resized(App& app, BackendEvent&, const ReplyContext&) { app.send_newest_ssh_size(); }

void ssh_disconnected(App& app) { app.sessions.ssh.connected = false; }

void vnc_disconnected(App& app) { app.sessions.vnc.connected = false; }

// A size asked for while the failed resize was under way still goes out.
void send_newest_ssh_size(App& app) { app.send_newest_ssh_size(); }

}  // namespace trelvik
