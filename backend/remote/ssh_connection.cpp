/*
 * Opens an SSH connection over its own TCP socket and proves the server's identity before any
 * login goes out. The order matters and open_login shows it: construct, require_pinned, then
 * authenticate, since authenticate itself does not look at the host key. All steps share one
 * libssh session and one socket, which is registered with the caller's Cancel, so that object must
 * outlive the connection. Failures of the connection itself end in fail, which picks a German
 * RemoteError from the cancel state, libssh's last error and the step's name.
 */
#include "backend/remote/ssh_connection.hpp"

#include <unistd.h>

#include "backend/remote/remote_error.hpp"
#include "backend/remote/tcp_connect.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend::remote {

namespace {

struct KeyFree {
    void operator()(ssh_key k) const noexcept { ssh_key_free(k); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

const bool initialised = [] {
    ssh_init();
    return true;
}();

}  // namespace

// ssh_free also releases the channels its session still has, so a Channel must be destroyed before
// its SshConnection.
void ChannelFree::operator()(ssh_channel c) const noexcept {
    if (c == nullptr) return;
    if (ssh_channel_is_open(c)) ssh_channel_close(c);
    ssh_channel_free(c);
}

SshConnection::SshConnection(std::string_view host, int port, Cancel& cancel, std::chrono::milliseconds timeout)
    : cancel_(cancel), where_(endpoint_text(host, port)) {
    (void)initialised;
    fd_ = connect_tcp(host, port, cancel, timeout);
    // connect_tcp handled cancel by itself; from here on a cancel has to reach the socket while
    // libssh blocks on it.
    cancel_.watch(fd_);
    session_ = ssh_new();
    if (session_ == nullptr) {
        // The destructor does not run when the constructor throws, so this branch undoes the watch
        // and the socket by hand.
        cancel_.unwatch(fd_);
        ::close(fd_);
        throw RemoteError("Die SSH-Verbindung konnte nicht vorbereitet werden.");
    }
    // The user's own SSH configuration must not change where or how we connect.
    int no = 0;
    // libssh takes whole seconds here: 1500 ms becomes 1, and 300 ms would become 0 and is raised
    // to 1.
    long seconds = std::max<long>(1, static_cast<long>(timeout.count() / 1000));
    std::string host_text(host);
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session_, SSH_OPTIONS_HOST, host_text.c_str());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &seconds);
    // With a descriptor set, libssh uses this connected socket instead of opening one.
    socket_t fd = fd_;
    ssh_options_set(session_, SSH_OPTIONS_FD, &fd);
    if (ssh_connect(session_) != SSH_OK) fail("connect");
}

SshConnection::~SshConnection() {
    // Unwatched before the close: the system may reuse the number at once, and a late cancel would
    // then hit a stranger's socket.
    cancel_.unwatch(fd_);
    if (session_ != nullptr) {
        if (ssh_is_connected(session_)) ssh_disconnect(session_);
        ssh_free(session_);
    }
    // libssh closes a socket it was handed only when it opened it itself.
    ::close(fd_);
}

void SshConnection::fail(std::string_view what) const {
    // Cancel comes first, because it shuts the socket down and libssh would report that as a
    // broken connection.
    if (cancel_.cancelled()) throw RemoteError("Der Verbindungsaufbau wurde abgebrochen.");
    std::string_view detail = session_ != nullptr ? ssh_get_error(session_) : "";
    // The first letter is left out so that both "Timeout" and "timeout" match.
    if (detail.find("imeout") != std::string_view::npos || detail.find("imed out") != std::string_view::npos)
        throw RemoteError("Zeitüberschreitung bei der SSH-Verbindung zu " + where_ + ".");
    if (what == "connect")
        throw RemoteError(
            "Die SSH-Verbindung zu " + where_ +
            " kam nicht zustande: der Server hat die Verbindung geschlossen oder spricht kein passendes SSH.");
    if (what == "channel") throw RemoteError("Der Server " + where_ + " hat den Kanal abgelehnt.");
    throw RemoteError("Die SSH-Verbindung zu " + where_ + " wurde unterbrochen.");
}

HostKey SshConnection::host_key() const {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session_, &raw) != SSH_OK) fail("hostkey");
    Key key(raw);
    char* encoded = nullptr;
    // The public key is exported as Base64 and decoded again to get the raw key blob, from which
    // both type and fingerprint are computed.
    if (ssh_pki_export_pubkey_base64(key.get(), &encoded) != SSH_OK || encoded == nullptr) fail("hostkey");
    auto blob = base64::decode(encoded);
    // Freed before the result is checked, so a failed decode does not leak it.
    ssh_string_free_char(encoded);
    if (!blob) fail("hostkey");
    return HostKey{key_type_of(*blob), key_fingerprint(*blob)};
}

void SshConnection::require_pinned(std::string_view pinned) const {
    HostKey key = host_key();
    // An empty pin is refused, not accepted as a first contact. The promise in both messages holds
    // only while this runs before authenticate.
    if (pinned.empty())
        throw RemoteError(
            "Der Hostschlüssel von " + where_ +
            " ist noch nicht bestätigt. Bitte zuerst „Hostschlüssel prüfen“; es wurden keine Anmeldedaten gesendet.");
    if (key.fingerprint != pinned)
        throw RemoteError("Der Hostschlüssel von " + where_ + " stimmt nicht mit dem bestätigten überein (bestätigt: " +
                          std::string(pinned) + ", jetzt: " + key.fingerprint +
                          "). Die Verbindung könnte abgefangen werden; es wurden keine Anmeldedaten gesendet.");
}

void SshConnection::authenticate(std::string_view user, const SshKeyMaterial& material) {
    secure::SecureString text = unencrypted_openssh_text(material);
    ssh_key raw = nullptr;
    // No passphrase or callback is passed, since the text is already unencrypted.
    if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &raw) != SSH_OK || raw == nullptr)
        throw RemoteError("Der zugeordnete SSH-Schlüssel kann nicht verwendet werden.");
    Key key(raw);
    std::string account(user);
    int rc = ssh_userauth_publickey(session_, account.c_str(), key.get());
    if (rc == SSH_AUTH_SUCCESS) return;
    // SSH_AUTH_ERROR means the exchange itself broke; other results, such as a denied key, are the
    // server's answer and get the text below.
    if (rc == SSH_AUTH_ERROR) fail("auth");
    throw RemoteError("Der Server " + where_ + " hat die Anmeldung als „" + account +
                      "“ mit dem zugeordneten Schlüssel abgelehnt.");
}

std::string SshConnection::server_banner() const {
    const char* banner = ssh_get_serverbanner(session_);
    // A std::string must not be built from a null pointer, so a missing banner becomes empty.
    return banner != nullptr ? banner : "";
}

std::unique_ptr<SshConnection> open_login(const SshLogin& login, Cancel& cancel, std::chrono::milliseconds timeout) {
    auto c = std::make_unique<SshConnection>(login.host, login.port, cancel, timeout);
    // If this or the login throws, the unique_ptr destroys the connection on the way out.
    c->require_pinned(login.pinned_fingerprint);
    c->authenticate(login.user, login.key);
    return c;
}

}  // namespace trelvik::backend::remote
