/*
 * Clears what the SSH and VNC sessions hold: typed input, password and picture.
 */
#include "model/session_types.hpp"

#include <openssl/crypto.h>

#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"

namespace trelvik {

void SshSession::wipe_pending_input() noexcept {
    // Covers the capacity, not just the size, since bytes of longer earlier input can remain past
    // the end.
    if (pending_input.capacity() > 0) OPENSSL_cleanse(pending_input.data(), pending_input.capacity());
    pending_input.clear();
}

VncSession::~VncSession() { password.wipe(); }

void VncSession::keep_password_for(const trelvik::Json& server_id, const trelvik::Json& profile) {
    // A server id that is not a string never matches, so the password is wiped on each such call.
    if (server_id.is_string() && server_id.get_ref<const std::string&>() == profile_server_ && profile == profile_)
        return;
    password.wipe();
    profile_server_ = server_id.is_string() ? server_id.get<std::string>() : std::string();
    profile_ = profile;
}

void VncSession::forget_password() {
    password.wipe();
    profile_server_.clear();
    profile_ = nullptr;
}

void VncSession::drop_picture() {
    if (texture) release_texture(texture);
    texture = {};
    pending_frame.reset();
}

}  // namespace trelvik
