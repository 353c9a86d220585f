// The SSH console, the VNC viewer and the host key checks: "host-scan", "host-confirm",
// "ssh-test", "ssh-open", "ssh-io", "ssh-resize", "vnc-open", "vnc-io", "remote-close".
// Opening, scanning and testing answer later, from the connection's own thread; the
// polls only trade buffers with the running sessions.
#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/methods/remote_targets.hpp"
#include "backend/records/records.hpp"
#include "backend/remote/remote_error.hpp"
#include "backend/remote/sessions.hpp"
#include "backend/service/backend.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend {

namespace {

using remote::RemoteError;
namespace targets = remote_targets;

// Limits the decoded bytes of one poll, not the length of their Base64 text.
constexpr std::size_t kMaxInputBytes = 65'536;
constexpr auto kTestCommandTimeout = std::chrono::seconds(20);

remote::Sessions& sessions(MethodContext& ctx) { return ctx.backend().remote(); }

// Maps the key type to the usual OpenSSH file, so "ecdsa-sha2-nistp256" gives the ecdsa path. For
// another type the wildcard makes the suggested command cover the host's key files of all types.
std::string host_key_file(std::string_view type) {
    if (type == "ssh-ed25519") return "/etc/ssh/ssh_host_ed25519_key.pub";
    if (type.starts_with("ecdsa-")) return "/etc/ssh/ssh_host_ecdsa_key.pub";
    if (type == "ssh-rsa") return "/etc/ssh/ssh_host_rsa_key.pub";
    return "/etc/ssh/ssh_host_*_key.pub";
}

// Picks one of three texts: no pin yet, the same fingerprint as pinned, or a different one. Each
// ends with the advice to compare independently. It only informs; the pin itself changes in
// host_confirm.
std::string scan_notice(const remote::HostKey& key, const std::optional<std::string>& pinned) {
    std::string check =
        "Vergleiche den Fingerprint über einen unabhängigen Weg, zum Beispiel an der Konsole des Servers "
        "mit „ssh-keygen -lf " +
        host_key_file(key.type) + "“, und bestätige ihn nur, wenn beide übereinstimmen.";
    if (!pinned) return check;
    if (*pinned == key.fingerprint) return "Dieser Fingerprint ist bereits bestätigt. " + check;
    return "Achtung: Der Server zeigt einen anderen Hostschlüssel als den bisher bestätigten (" + *pinned +
           "). Das kann eine Neuinstallation sein oder ein Angriff. " + check;
}

// Runs one command without a terminal and returns its first line of output.
std::optional<std::string> run_command(remote::SshConnection& connection, const char* command) {
    // If the channel cannot be opened or the command not started, the result is nullopt, which
    // ssh_test reports as a null "uname" instead of failing the test.
    remote::Channel channel(ssh_channel_new(connection.session()));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK ||
        ssh_channel_request_exec(channel.get(), command) != SSH_OK)
        return std::nullopt;
    std::string out;
    char buffer[1024];
    auto deadline = std::chrono::steady_clock::now() + kTestCommandTimeout;
    // Both limits are tested between reads, so they can be overshot: a read may wait another
    // second past the deadline, and 4095 bytes held plus a full buffer make 5119.
    while (out.size() < 4096 && std::chrono::steady_clock::now() < deadline) {
        int n = ssh_channel_read_timeout(channel.get(), buffer, sizeof buffer, 0, 1000);
        if (n < 0) break;
        // Zero bytes without end of file is just a second of silence, so the loop goes on and
        // appends nothing.
        if (n == 0 && ssh_channel_is_eof(channel.get())) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    // After an error or the deadline, whatever arrived before is still used, so the line can be
    // partial or empty.
    if (auto lf = out.find('\n'); lf != std::string::npos) out.resize(lf);
    return out;
}

}  // namespace

namespace handlers {

// Reads what it needs from the document first, then passes the network work to run. The null
// returned here is not the scan's answer: that is the job's result, delivered through the deferred
// reply.
Json host_scan(MethodContext& ctx, const Json& args) {
    const Json& server = lookup::existing(ctx, "servers", params::any(args, "id"));
    targets::Address address = targets::ssh_address(server, "diesen Server");
    std::optional<std::string> pinned;
    // Without a pin for this host and port `pinned` stays unset, which selects the notice for a
    // first contact.
    if (const Json* pin = targets::find_pin(ctx.doc(), address.host_value, address.port_value))
        pinned = std::string(text_member(*pin, "fingerprint").value_or(""));
    remote::Sessions& registry = sessions(ctx);
    auto timeout = registry.options().connect_timeout;
    // The job gets copies of the address, pin and timeout, since this call returns before it is
    // done and references into the document could go stale. The registry is captured by reference
    // and must outlive the job.
    registry.run(
        [&registry, address, pinned, timeout](remote::Cancel& cancel) {
            remote::SshConnection connection(address.host, address.port, cancel, timeout);
            remote::HostKey key = connection.host_key();
            // Keeps host and port as the server record gave them, so that host_confirm can pin
            // exactly the address that was scanned.
            remote::HostScan scan{remote::new_remote_id(), address.host_value, address.port_value, key.fingerprint,
                                  std::chrono::steady_clock::now()};
            Json result = {{"scanId", to_text(scan.scan_id)}, {"host", address.host_value},
                           {"port", address.port_value},      {"fingerprint", to_text(key.fingerprint)},
                           {"keyType", to_text(key.type)},    {"notice", to_text(scan_notice(key, pinned))}};
            // Stored before the result is returned, so the scan id is known by the time a
            // confirmation can name it. The result is built first because this moves the scan
            // away.
            registry.remember_scan(std::move(scan));
            return result;
        },
        ctx.stop_token(), ctx.defer());
    return nullptr;
}

// Pins the host, port and fingerprint of the remembered scan, not values from the request. The
// fingerprint sent along must merely equal the scanned one, which shows that the user confirmed
// this very key.
Json host_confirm(MethodContext& ctx, const Json& args) {
    params::require_confirmed(args);
    const Json* fingerprint = member(args, "fingerprint");
    auto scan = sessions(ctx).take_scan(args.value("scanId", Json(nullptr)));
    if (!scan)
        throw MethodError("Diese Hostschlüssel-Prüfung ist abgelaufen. Bitte „Hostschlüssel prüfen“ erneut ausführen.");
    if (fingerprint == nullptr || !fingerprint->is_string() ||
        plain(fingerprint->get_ref<const JsonText&>()) != scan->fingerprint)
        throw MethodError(
            "Der bestätigte Fingerprint gehört nicht zu dieser Prüfung. Bitte „Hostschlüssel prüfen“ erneut "
            "ausführen.");
    // The pins are few: the list is replaced whole.
    Json pins = Json::object();
    // Starts from a copy of the present pins, because the section is replaced as a whole below and
    // the pins of other hosts would otherwise be lost.
    if (const Json* kept = member(ctx.doc(), "hostPins")) pins["hostPins"] = *kept;
    targets::set_pin(pins, scan->host, scan->port, scan->fingerprint);
    ctx.replace_section("hostPins", std::move(pins["hostPins"]));
    ctx.touch("hostPins");
    return nullptr;
}

Json ssh_test(MethodContext& ctx, const Json& args) {
    const Json& server = lookup::existing(ctx, "servers", params::any(args, "id"));
    remote::SshLogin login = targets::ssh_login(ctx.doc(), server, "diesen Server");
    const Json* key = find_record(ctx.doc().at("keys"), server["keyId"]);
    // Copied as text for the job, which must not hold on to the key record; the name serves just
    // the success message.
    std::string key_name(key ? text_member(*key, "name").value_or("") : "");
    remote::Sessions& registry = sessions(ctx);
    auto timeout = registry.options().connect_timeout;
    registry.run(
        [login = std::move(login), key_name, timeout](remote::Cancel& cancel) {
            auto connection = remote::open_login(login, cancel, timeout);
            remote::HostKey host_key = connection->host_key();
            auto uname = run_command(*connection, "uname -srm");
            // The texts on the matching fingerprint and the accepted key are fixed wording, not a
            // comparison made here. They rest on open_login having returned without throwing, so
            // they must stay after that call.
            Json result = {
                {"address", to_text(login.user + "@" + connection->where())},
                {"hostKey", Json{{"type", to_text(host_key.type)},
                                 {"fingerprint", to_text(host_key.fingerprint)},
                                 {"check", "stimmt mit dem bestätigten Fingerprint überein"}}},
                {"authentication", to_text("Schlüssel „" + key_name + "“ für „" + login.user + "“ angenommen")},
                {"serverBanner", to_text(connection->server_banner())},
                {"uname", uname ? Json(to_text(*uname)) : Json(nullptr)},
                {"summary", "SSH-Anmeldung erfolgreich. Es wurde nur „uname -srm“ ausgeführt, nichts Interaktives."}};
            return result;
        },
        ctx.stop_token(), ctx.defer());
    return nullptr;
}

Json ssh_open(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    const Json& server = lookup::existing(ctx, "servers", id);
    remote::SshLogin login = targets::ssh_login(ctx.doc(), server, "diesen Server");
    // The login is moved into the session, so nothing in it refers to the document afterwards. The
    // reply comes later through the deferred answer, as in host_scan.
    sessions(ctx).open_ssh(std::move(login), targets::id_text(id), ctx.stop_token(), ctx.defer());
    return nullptr;
}

// One poll delivers the typed input and collects the output gathered so far. If no session has
// this id, that is no error: the reply is built from an untouched Exchange.
Json ssh_io(MethodContext& ctx, const Json& args) {
    auto session_id = params::text(args, "sessionId");
    auto encoded = params::text(args, "inputBase64");
    auto input = base64::decode(encoded);
    if (!input) throw MethodError("Ungültige Anfrage: \"inputBase64\" ist kein gültiges Base64.");
    // Full input of 65,536 bytes arrives as 87,384 Base64 characters, so the size is checked after
    // decoding.
    if (input->size() > kMaxInputBytes)
        throw MethodError("Ungültige Anfrage: höchstens 65.536 Eingabebytes je Abfrage.");
    remote::ShellSession::Exchange exchange;
    if (auto session = sessions(ctx).ssh(session_id)) {
        try {
            exchange = session->exchange(*input);
        } catch (const RemoteError& e) {
            // Rethrown as the error type that the other checks of a request use, with its text
            // kept.
            throw MethodError(e.what());
        }
    }
    // Written directly: the output can be megabytes, and its Base64 needs no escaping.
    JsonText text = "{\"connected\":";
    text += exchange.connected ? "true" : "false";
    text += ",\"outputBase64\":\"";
    // The encoder writes in place, so its start is noted before the text grows by exactly the
    // encoded size. With "true" before it, `at` is 34, and three output bytes fill positions 34 to
    // 37.
    std::size_t at = text.size();
    text.resize(at + base64::encoded_size(exchange.output.size()));
    base64::encode_to(exchange.output, text.data() + at);
    text += "\",\"sessionId\":";
    // The session id comes from the request, so unlike the Base64 it goes through the JSON writer,
    // which escapes quotes and control characters.
    dump_into(Json(to_text(session_id)), text);
    text += "}";
    ctx.set_result_text(std::move(text));
    return nullptr;
}

// The ranges checked here are small enough for the casts to int below to lose nothing.
Json ssh_resize(MethodContext& ctx, const Json& args) {
    auto session_id = params::text(args, "sessionId");
    auto columns = params::integer(args, "columns", 2, 500, "Spalten");
    auto rows = params::integer(args, "rows", 2, 300, "Zeilen");
    // A resize of a session that has ended or been replaced has nothing left to do.
    if (auto session = sessions(ctx).ssh(session_id))
        session->resize(static_cast<int>(columns), static_cast<int>(rows));
    return nullptr;
}

// The password is optional here: a missing one reaches vnc_target as an empty text, together with
// the document and the server record.
Json vnc_open(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    auto typed = params::text_or_empty(args, "password");
    const Json& server = lookup::existing(ctx, "servers", id);
    remote::VncTarget target = targets::vnc_target(ctx.doc(), server, typed);
    sessions(ctx).open_vnc(std::move(target), targets::id_text(id), ctx.stop_token(), ctx.defer());
    return nullptr;
}

Json vnc_io(MethodContext& ctx, const Json& args) {
    auto session_id = params::text(args, "sessionId");
    auto events = targets::vnc_events(args.value("inputEvents", Json(nullptr)));
    remote::VncSession::Exchange exchange;
    // The picture is written straight into the reply text: at 1280 x 800 it is 8 MB.
    constexpr std::string_view kFramePrefix = "{\"frame\":\"";
    if (auto session = sessions(ctx).vnc(session_id)) {
        try {
            // The prefix is passed along so that the frame text already begins with the reply's
            // opening. The large picture can then be moved into the reply instead of being copied
            // behind a prefix.
            exchange = session->exchange(std::move(events), kFramePrefix);
        } catch (const RemoteError& e) {
            throw MethodError(e.what());
        }
    }
    JsonText text;
    // With a frame, its text is still inside an open JSON string, so the quote and comma close it
    // first. Without one the object starts here and has no "frame" member. Both branches must
    // leave the text ready for "connected".
    if (exchange.frame) {
        text = std::move(*exchange.frame);
        text += "\",";
    } else {
        text = "{";
    }
    text += "\"connected\":";
    text += exchange.connected ? "true" : "false";
    text += ",\"error\":";
    dump_into(Json(to_text(exchange.error)), text);
    text += ",\"height\":" + std::to_string(exchange.height) + ",\"sessionId\":";
    dump_into(Json(to_text(session_id)), text);
    text += ",\"width\":" + std::to_string(exchange.width) + "}";
    ctx.set_result_text(std::move(text));
    return nullptr;
}

Json remote_close(MethodContext& ctx, const Json& args) {
    auto kind = params::one_of(args, "kind", {"ssh", "vnc"});
    // Closing goes by kind and takes no session id, so it applies to whichever session of that
    // kind is open.
    sessions(ctx).close(kind == "ssh" ? remote::Kind::Ssh : remote::Kind::Vnc);
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
