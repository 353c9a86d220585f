#include "model/session_types.hpp"

#include <openssl/crypto.h>

#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"

namespace trelvik {

void SshSession::wipe_pending_input() noexcept {
    if (pending_input.capacity() > 0) OPENSSL_cleanse(pending_input.data(), pending_input.capacity());
    pending_input.clear();
}

VncSession::~VncSession() { password.wipe(); }

void VncSession::drop_picture() {
    if (texture) release_texture(texture);
    texture = {};
    pending_frame.reset();
}

}  // namespace trelvik
