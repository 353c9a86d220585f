#include "backend/remote/vnc_session.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <rfb/rfbclient.h>

#include "backend/remote/hex_frame.hpp"
#include "backend/remote/remote_error.hpp"
#include "backend/remote/tcp_connect.hpp"
#include "backend/remote/vnc_relay.hpp"

namespace trelvik::backend::remote {

namespace {

// libvncclient reports through two global functions that print to standard error by
// default. Its messages are kept, per thread, to choose the German error; nothing is
// printed.
thread_local std::string vnc_log;

void capture_log(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (vnc_log.size() < 4096) vnc_log += line;
}

const bool quiet = [] {
    rfbClientLog = capture_log;
    rfbClientErr = capture_log;
    return true;
}();

int tag;  // the address keys our session in the client's data

VncSession* session_of(rfbClient* client) { return static_cast<VncSession*>(rfbClientGetClientData(client, &tag)); }

rfbBool on_resize(rfbClient* client) { return session_of(client)->allocate_frame(client) ? TRUE : FALSE; }
void on_finished(rfbClient* client) { session_of(client)->publish_frame(client); }
char* on_password(rfbClient* client) { return session_of(client)->password_copy(); }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string too_large_text(std::uint64_t width, std::uint64_t height) {
    return "Der entfernte Desktop ist mit " + std::to_string(width) + " × " + std::to_string(height) +
           " Pixeln größer als die darstellbaren 4.000.000 Pixel.";
}

std::string unsupported_security_text(const std::string& where) {
    return "Der VNC-Server " + where +
           " verlangt ein Sicherheitsverfahren, das hier nicht unterstützt wird (unterstützt: ohne Passwort und "
           "klassisches VNC-Passwort).";
}

std::string not_established_text(const std::string& where) {
    return "Die VNC-Verbindung zu " + where +
           " kam nicht zustande: der Server hat die Verbindung beendet oder spricht kein VNC.";
}

// `refused_by_server`: the server answered the password with a refusal, whatever its words.
std::string handshake_error(const std::string& where, bool password_asked, bool password_given,
                            bool refused_by_server) {
    if (contains(vnc_log, "authentication scheme") || contains(vnc_log, "security types is ZERO") ||
        contains(vnc_log, "GetCredential") || contains(vnc_log, "VeNCrypt") || contains(vnc_log, "SASL"))
        return unsupported_security_text(where);
    const bool refused = refused_by_server || contains(vnc_log, "authentication failed") ||
                         contains(vnc_log, "password check failed") || contains(vnc_log, "Reading password failed");
    if ((password_asked || refused) && !password_given)
        return "Der VNC-Server " + where +
               " verlangt ein Passwort. Bitte das VNC-Passwort eingeben oder im Profil einen Passworteintrag wählen.";
    if (refused) return "Der VNC-Server " + where + " hat das Passwort abgelehnt.";
    return not_established_text(where);
}

}  // namespace

VncSession::VncSession(std::string id, std::string server_id, std::chrono::milliseconds idle)
    : id_(std::move(id)), server_id_(std::move(server_id)), idle_(idle), last_poll_(std::chrono::steady_clock::now()) {
    (void)quiet;
}

VncSession::~VncSession() = default;

// The size is the server's (its ServerInit or a resize): a desktop no frame can show is
// refused here, before anything of its size is allocated.
bool VncSession::allocate_frame(rfbClient* client) {
    auto w = static_cast<std::uint64_t>(std::max(client->width, 0));
    auto h = static_cast<std::uint64_t>(std::max(client->height, 0));
    if (w == 0 || h == 0) {
        frame_refusal_ =
            "Der VNC-Server meldet einen leeren Desktop (" + std::to_string(w) + " × " + std::to_string(h) + " Pixel).";
        return false;
    }
    if (w * h > kMaxFramePixels) {
        frame_refusal_ = too_large_text(w, h);
        return false;
    }
    drawing_.assign(static_cast<std::size_t>(w * h * 4), 0);
    client->frameBuffer = drawing_.data();
    return true;
}

void VncSession::publish_frame(rfbClient* client) {
    std::lock_guard<std::mutex> guard(mutex_);
    picture_.assign(drawing_.begin(), drawing_.end());
    width_ = static_cast<std::uint32_t>(client->width);
    height_ = static_cast<std::uint32_t>(client->height);
    ++version_;
}

char* VncSession::password_copy() {
    password_asked_ = true;
    const auto& p = target_->password;
    // libvncclient frees it; the backend's heap wipes what is freed.
    char* copy = static_cast<char*>(std::malloc(p.size() + 1));
    if (copy == nullptr) return nullptr;
    if (!p.empty()) std::memcpy(copy, p.data(), p.size());
    copy[p.size()] = '\0';
    return copy;
}

namespace {

// Carries bytes between the SSH channel and our end of the socket pair until either
// side ends or the session is cancelled.
void carry(SshConnection& gateway, ssh_channel channel, int sock, Cancel& cancel) {
    std::vector<char> buffer(64 * 1024);
    auto write_all = [&](const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::send(sock, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    for (;;) {
        if (cancel.cancelled()) return;
        for (;;) {
            int n = ssh_channel_read_nonblocking(channel, buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0);
            if (n < 0) return;
            if (n == 0) break;
            if (!write_all(buffer.data(), static_cast<std::size_t>(n))) return;
        }
        if (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) return;
        pollfd fds[3] = {{gateway.fd(), POLLIN, 0}, {sock, POLLIN, 0}, {cancel.wake_fd(), POLLIN, 0}};
        ::poll(fds, 3, 1000);
        if (fds[2].revents != 0) cancel.drain();
        if (fds[1].revents != 0) {
            ssize_t n = ::recv(sock, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
            if (n > 0 && ssh_channel_write(channel, buffer.data(), static_cast<std::uint32_t>(n)) != n) return;
        }
    }
}

}  // namespace

void VncSession::run(const VncTarget& target, const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    target_ = &target;
    vnc_log.clear();
    const std::string where = endpoint_text(target.host, target.port);

    Socket sock;
    std::unique_ptr<SshConnection> gateway;
    Channel channel;
    std::thread carrier;
    Socket far_end;
    if (target.gateway) {
        gateway = open_login(*target.gateway, cancel_, timeout);
        channel.reset(ssh_channel_new(gateway->session()));
        if (!channel ||
            ssh_channel_open_forward(channel.get(), target.host.c_str(), target.port, "127.0.0.1", 0) != SSH_OK) {
            if (cancel_.cancelled()) gateway->fail("forward");
            throw RemoteError("Das Tunnel-Gateway " + gateway->where() + " konnte keine Verbindung zu " + where +
                              " herstellen. Bitte VNC-Zieladresse und Port aus Sicht des Gateways prüfen.");
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw RemoteError("Der VNC-Tunnel konnte nicht eingerichtet werden.");
        sock = Socket(pair[0]);
        far_end = Socket(pair[1]);
        cancel_.watch(far_end.get());
        carrier = std::thread([&] {
            carry(*gateway, channel.get(), far_end.get(), cancel_);
            // The VNC side sees the end of the tunnel as a closed connection.
            ::shutdown(far_end.get(), SHUT_RDWR);
        });
    } else {
        sock = Socket(connect_tcp(target.host, target.port, cancel_, timeout));
    }
    cancel_.watch(sock.get());
    // Declared after the cleanup, ended before it: the relay stops before the socket closes.
    struct Cleanup {
        VncSession& self;
        Socket& sock;
        Socket& far_end;
        std::thread& carrier;
        ~Cleanup() {
            self.cancel_.unwatch(sock.get());
            ::shutdown(sock.get(), SHUT_RDWR);
            if (carrier.joinable()) {
                // The carrier ends when the channel or our socket ends; make sure it does.
                ::shutdown(far_end.get(), SHUT_RDWR);
                carrier.join();
            }
            self.cancel_.unwatch(far_end.get());
        }
    } cleanup{*this, sock, far_end, carrier};
    // libvncclient decodes whatever reaches it: it reads the server through the relay,
    // which lets through only what was checked.
    VncRelay relay(sock.get());
    relay_ = &relay;
    struct RelayForget {
        VncSession& self;
        ~RelayForget() { self.relay_ = nullptr; }
    } relay_forget{*this};

    rfbClient* client = rfbGetClient(8, 3, 4);
    if (client == nullptr) throw RemoteError("Die VNC-Verbindung konnte nicht vorbereitet werden.");
    rfbClientSetClientData(client, &tag, this);
    client->MallocFrameBuffer = on_resize;
    client->FinishedFrameBufferUpdate = on_finished;
    client->GetPassword = on_password;
    client->canHandleNewFBSize = TRUE;
    // Lossless only: an administrator reads text on the remote desktop. No JPEG, and no
    // cursor shapes: the servers draw the pointer into the picture.
    client->appData.encodingsString = "tight zrle copyrect hextile zlib corre rre raw";
    client->appData.enableJPEG = FALSE;
    client->appData.useRemoteCursor = FALSE;
    // Only these two: anything else (TLS among them) the relay cannot follow.
    static const std::uint32_t kSecurityTypes[] = {rfbNoAuth, rfbVncAuth, 0};
    SetClientAuthSchemes(client, kSecurityTypes, -1);
    client->appData.compressLevel = 1;
    client->readTimeout = static_cast<unsigned>(std::max<long>(1, static_cast<long>(timeout.count() / 1000)));
    // The connection is ours; libvncclient closes its own copy of the descriptor.
    client->listenSpecified = TRUE;
    client->sock = ::fcntl(relay.client_end(), F_DUPFD_CLOEXEC, 0);
    // libvncclient reads the handshake without a time limit: a server that stops
    // talking halfway gets its connection shut down after the timeout.
    bool timed_out = false;
    bool handshake_done = false;
    std::mutex watch_mutex;
    std::condition_variable watch_cv;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(watch_mutex);
        if (!watch_cv.wait_for(guard, timeout, [&] { return handshake_done; })) {
            timed_out = true;
            ::shutdown(sock.get(), SHUT_RDWR);
        }
    });
    bool initialised = rfbInitClient(client, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> guard(watch_mutex);
        handshake_done = true;
    }
    watch_cv.notify_all();
    watchdog.join();
    if (!initialised) {
        // rfbInitClient released the client already.
        if (cancel_.cancelled()) throw RemoteError("Der Verbindungsaufbau wurde abgebrochen.");
        if (timed_out) throw RemoteError("Zeitüberschreitung beim Verbindungsaufbau zum VNC-Server " + where + ".");
        if (!frame_refusal_.empty())
            throw RemoteError("Die VNC-Verbindung zu " + where + " wurde nicht aufgebaut. " + frame_refusal_);
        if (relay.fault() == rfb::Fault::security) throw RemoteError(unsupported_security_text(where));
        if (relay.fault() != rfb::Fault::none) throw RemoteError(not_established_text(where));
        throw RemoteError(handshake_error(where, password_asked_, !target.password.empty(), relay.refused()));
    }
    if (timed_out) {
        rfbClientCleanup(client);
        throw RemoteError("Zeitüberschreitung beim Verbindungsaufbau zum VNC-Server " + where + ".");
    }
    struct ClientFree {
        rfbClient* c;
        ~ClientFree() { rfbClientCleanup(c); }
    } client_free{client};

    {
        std::lock_guard<std::mutex> guard(mutex_);
        alive_ = true;
        last_poll_ = std::chrono::steady_clock::now();
    }
    if (!ready()) throw RemoteError("Der Verbindungsaufbau wurde abgebrochen.");
    serve(client, relay.client_end());
}

void VncSession::serve(rfbClient* client, int sock) {
    // One server message; its log alone tells why libvncclient gave up on it.
    auto handle = [&] {
        vnc_log.clear();
        return HandleRFBServerMessage(client) != FALSE;
    };
    // A close of ours shuts the socket under libvncclient's read: that is no failure.
    auto failed = [&] { return end(cancel_.cancelled() ? std::string() : message_failure()); };
    std::vector<VncEvent> sending;
    for (;;) {
        std::chrono::milliseconds idle_left{0};
        {
            std::lock_guard<std::mutex> guard(mutex_);
            std::swap(sending, events_);
            idle_left = std::chrono::duration_cast<std::chrono::milliseconds>(
                idle_ - (std::chrono::steady_clock::now() - last_poll_));
        }
        if (cancel_.cancelled()) return end("");
        if (idle_left.count() <= 0) return end("Die VNC-Sitzung wurde beendet, weil keine Abfragen mehr kamen.");
        for (const VncEvent& e : sending) {
            bool sent = e.type == VncEvent::Type::Key ? SendKeyEvent(client, e.code, e.down ? TRUE : FALSE)
                                                      : SendPointerEvent(client, e.x, e.y, e.buttons);
            if (!sent) return end("Die VNC-Verbindung wurde unterbrochen.");
        }
        sending.clear();
        while (client->buffered > 0)
            if (!handle()) return failed();

        pollfd fds[2] = {{sock, POLLIN, 0}, {cancel_.wake_fd(), POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(std::min<long>(idle_left.count(), 1000)));
        if (fds[1].revents != 0) cancel_.drain();
        if (cancel_.cancelled()) return end("");
        if (fds[0].revents != 0 && !handle()) return failed();
    }
}

// libvncclient refuses what it cannot use (a rectangle outside the desktop, compressed
// data that unpacks to more than its rectangle, a clipboard over 1 MB) by ending the
// connection itself; only its log says whether the server hung up instead.
std::string VncSession::message_failure() const {
    if (!frame_refusal_.empty()) return "Die VNC-Verbindung wurde getrennt. " + frame_refusal_;
    const std::string malformed = "Die VNC-Verbindung wurde getrennt: Der Server hat fehlerhafte Daten gesendet";
    const std::string clipboard =
        "Die VNC-Verbindung wurde getrennt: Der Server hat eine zu große Zwischenablage gesendet (über 1 MB).";
    // What the relay refused never reached libvncclient.
    switch (relay_ != nullptr ? relay_->fault() : rfb::Fault::none) {
        case rfb::Fault::none: break;
        case rfb::Fault::outside_desktop: return malformed + " (ein Bildbereich liegt außerhalb des Desktops).";
        case rfb::Fault::compressed_size:
            return malformed + " (komprimierte Bilddaten, die sich nicht in ihren Bildbereich entpacken lassen).";
        case rfb::Fault::clipboard_size: return clipboard;
        case rfb::Fault::unrequested: return malformed + " (in einer Kodierung, die nicht angefordert wurde).";
        case rfb::Fault::not_vnc:
        case rfb::Fault::security:
        case rfb::Fault::malformed: return malformed + ".";
    }
    if (contains(vnc_log, "closed connection") || contains(vnc_log, "read ("))
        return "Die VNC-Verbindung wurde vom Server beendet.";
    if (contains(vnc_log, "timed out"))
        return "Die VNC-Verbindung wurde getrennt: Der Server hat eine Nachricht nicht zu Ende gesendet.";
    if (contains(vnc_log, "cut text")) return clipboard;
    if (contains(vnc_log, "Rect too large")) return malformed + " (ein Bildbereich liegt außerhalb des Desktops).";
    if (contains(vnc_log, "inflate") || contains(vnc_log, "decompress"))
        return malformed + " (komprimierte Bilddaten, die sich nicht in ihren Bildbereich entpacken lassen).";
    return malformed + ".";
}

void VncSession::end(std::string error) {
    std::lock_guard<std::mutex> guard(mutex_);
    alive_ = false;
    error_ = std::move(error);
    events_.clear();
}

VncSession::Exchange VncSession::exchange(std::vector<VncEvent> events, std::string_view frame_prefix) {
    Exchange out;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        last_poll_ = std::chrono::steady_clock::now();
        out.connected = alive_;
        out.error = error_;
        if (alive_) {
            if (events_.size() + events.size() > kMaxQueuedEvents)
                throw RemoteError("Der VNC-Server nimmt gerade keine Eingaben an. Bitte einen Moment warten.");
            events_.insert(events_.end(), events.begin(), events.end());
        }
        if (version_ != sent_version_ && width_ > 0 && height_ > 0) {
            sent_version_ = version_;
            out.width = width_;
            out.height = height_;
            if (std::uint64_t{width_} * height_ > kMaxFramePixels) {
                out.error = too_large_text(width_, height_);
            } else {
                std::string frame;
                frame.reserve(frame_prefix.size() + picture_.size() * 2 + 256);
                frame.append(frame_prefix);
                append_hex_frame(picture_, frame);
                out.frame = std::move(frame);
            }
        }
    }
    if (!events.empty()) cancel_.wake();
    return out;
}

}  // namespace trelvik::backend::remote
