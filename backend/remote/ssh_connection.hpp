#pragma once
// One SSH connection made with libssh: the key exchange first, then the server's host
// key checked against its pin, and only then the public-key login. Every step gives up
// on cancel (the socket is ours and is shut down) or after the timeout.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "backend/keys/ssh_key.hpp"
#include "backend/remote/cancel.hpp"

namespace trelvik::backend::remote {

struct HostKey {
    std::string type;         // "ssh-ed25519", …
    std::string fingerprint;  // "SHA256:" and unpadded Base64, as OpenSSH prints it
};

// Everything a login needs: the address, the account, the assigned key and the pinned
// host key fingerprint.
struct SshLogin {
    std::string host;
    int port = 22;
    std::string user;
    SshKeyMaterial key;
    std::string pinned_fingerprint;
};

class SshConnection {
public:
    // Connects and completes the key exchange; nothing of a login has been sent yet.
    SshConnection(std::string_view host, int port, Cancel& cancel, std::chrono::milliseconds timeout);
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    HostKey host_key() const;
    // Throws when the server's key is not the pinned one.
    void require_pinned(std::string_view pinned_fingerprint) const;
    void authenticate(std::string_view user, const SshKeyMaterial& key);

    ssh_session session() const noexcept { return session_; }
    int fd() const noexcept { return fd_; }
    const std::string& where() const noexcept { return where_; }
    // The server's identification line ("SSH-2.0-…").
    std::string server_banner() const;
    // A German text for the last failure of a libssh call on this connection.
    [[noreturn]] void fail(std::string_view what) const;

private:
    Cancel& cancel_;
    std::string where_;
    int fd_ = -1;
    ssh_session session_ = nullptr;
};

// Connect, check the host key against the pin, log in.
std::unique_ptr<SshConnection> open_login(const SshLogin& login, Cancel& cancel, std::chrono::milliseconds timeout);

// A channel that is closed and freed when it goes out of scope.
struct ChannelFree {
    void operator()(ssh_channel c) const noexcept;
};
using Channel = std::unique_ptr<ssh_channel_struct, ChannelFree>;

}  // namespace trelvik::backend::remote
