/*
 * Turns stored JSON records into checked connection parameters, and client input into VNC events,
 * before a remote session sees either. vnc_target calls ssh_login for a tunnelled profile, and
 * ssh_login calls ssh_address and find_pin, so a missing host, user, key or pin stops the whole
 * chain with a MethodError. No state is kept between calls, and set_pin is the one function here
 * that changes the document. Pins are matched on the record's raw JSON host and port, so a new pin
 * must be set with Address::host_value and port_value for ssh_login to find it later.
 */
#include "backend/methods/remote_targets.hpp"

#include "backend/records/records.hpp"
#include "backend/remote/tcp_connect.hpp"
#include "backend/service/method_registry.hpp"

namespace trelvik::backend::remote_targets {

namespace {

// The result is a view into the caller's text and must not outlive it. Text made of blanks alone
// becomes empty, which the host and user checks then refuse.
std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// An absent or null port means the fallback, but a port that is present and unusable is an error:
// 0 and 65536 throw instead of quietly becoming 22 or 5900. `what` completes the German sentence,
// as in "von diesen Server".
int port_of(const Json& record, int fallback, std::string_view what) {
    const Json* port = member(record, "port");
    if (port == nullptr || port->is_null()) return fallback;
    auto n = integer_member(record, "port");
    if (!n || *n < 1 || *n > 65535)
        throw MethodError("Der Port " + std::string(what) +
                          " ist ungültig: bitte eine ganze Zahl von 1 bis 65535 eintragen.");
    return static_cast<int>(*n);
}

// A server without a name is shown by its host, so the gateway error still tells the user which
// record is meant.
std::string name_of(const Json& server) {
    auto name = text_member(server, "name").value_or("");
    return name.empty() ? std::string(text_member(server, "host").value_or("")) : std::string(name);
}

// UTF-8 to the Latin-1 bytes that classic VNC authentication uses.
secure::SecureBytes latin1(std::string_view utf8) {
    secure::SecureBytes out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            // Lead bytes C2 and C3 cover U+0080 to U+00FF. For "ü", C3 BC: the low two bits of C3
            // give 0xC0, the low six of BC give 0x3C, together 0xFC.
            auto next = static_cast<unsigned char>(utf8[++i]);
            out.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | (next & 0x3F)));
        } else {
            // The characters converted so far are part of a password, so they are wiped before the
            // exception leaves. A lone C2 or C3 at the end of the text also ends up here.
            secure::wipe(out.data(), out.size());
            throw MethodError(
                "Das VNC-Passwort enthält Zeichen außerhalb von Latin-1. Klassisches VNC verwendet höchstens acht "
                "Latin-1-Zeichen.");
        }
    }
    return out;
}

}  // namespace

// A string id yields its own characters without JSON quotes; any other value yields its JSON text,
// so the number 7 becomes "7".
std::string id_text(const Json& id) { return id.is_string() ? plain(id.get_ref<const JsonText&>()) : plain(dump(id)); }

// Keeps two forms of the address: trimmed and defaulted for connecting, raw for pins. A host " nas
// " connects to "nas" but is pinned as " nas ".
Address ssh_address(const Json& server, std::string_view role) {
    Address a;
    a.host = std::string(trim(text_member(server, "host").value_or("")));
    if (a.host.empty()) throw MethodError("Für " + std::string(role) + " ist keine Adresse eingetragen.");
    a.port = port_of(server, 22, "von " + std::string(role));
    a.host_value = server.contains("host") ? server["host"] : Json(nullptr);
    // A record without a port connects on 22 while its pin value stays null, so its pin differs
    // from that of a record that says 22.
    a.port_value = server.contains("port") ? server["port"] : Json(nullptr);
    return a;
}

// Returns a pointer into the document, valid until hostPins changes. The comparison is by JSON
// value: the text "22" does not match the number 22, and an absent member counts as null on the
// pin's side as well.
const Json* find_pin(const Json& doc, const Json& host, const Json& port) {
    const Json* pins = member(doc, "hostPins");
    if (pins == nullptr || !pins->is_array()) return nullptr;
    for (const Json& pin : *pins) {
        if (!pin.is_object()) continue;
        Json pin_host = pin.contains("host") ? pin["host"] : Json(nullptr);
        Json pin_port = pin.contains("port") ? pin["port"] : Json(nullptr);
        if (pin_host == host && pin_port == port) return &pin;
    }
    return nullptr;
}

void set_pin(Json& doc, const Json& host, const Json& port, std::string_view fingerprint) {
    // Indexing creates a missing hostPins as null; the next line then makes it a list.
    Json& pins = doc["hostPins"];
    if (!pins.is_array()) pins = Json::array();
    Json pin = {{"host", host}, {"port", port}, {"fingerprint", to_text(fingerprint)}};
    bool placed = false;
    for (auto it = pins.begin(); it != pins.end();) {
        bool same =
            it->is_object() && it->value("host", Json(nullptr)) == host && it->value("port", Json(nullptr)) == port;
        if (!same) {
            ++it;
        } else if (!placed) {
            *it = pin;
            placed = true;
            ++it;
        } else {
            // The first match was overwritten in place and later duplicates go, so pins A, B, A
            // end as the new A, then B. erase already returns the following element, hence no
            // increment here.
            it = pins.erase(it);
        }
    }
    if (!placed) pins.push_back(std::move(pin));
}

remote::SshLogin ssh_login(const Json& doc, const Json& server, std::string_view role) {
    Address a = ssh_address(server, role);
    remote::SshLogin login;
    login.user = std::string(trim(text_member(server, "user").value_or("")));
    if (login.user.empty()) throw MethodError("Für " + std::string(role) + " ist kein SSH-Benutzer eingetragen.");

    const Json key_id = server.contains("keyId") ? server["keyId"] : Json(nullptr);
    // The type check must come first, because get_ref throws on a value that is not a string.
    if (!key_id.is_string() || key_id.get_ref<const JsonText&>().empty())
        throw MethodError("Für " + std::string(role) + " ist kein SSH-Schlüssel zugeordnet.");
    const Json* key = find_record(doc.at("keys"), key_id);
    if (key == nullptr) throw MethodError("Der zugeordnete SSH-Schlüssel von " + std::string(role) + " fehlt.");
    if (is_true(*key, "archived"))
        throw MethodError("Der zugeordnete SSH-Schlüssel von " + std::string(role) +
                          " ist archiviert. Bitte einen anderen Schlüssel zuordnen.");
    const Json& privates = doc.at("privateKeys");
    auto stored = privates.find(key_id.get_ref<const JsonText&>());
    std::optional<SshKeyMaterial> material;
    if (stored != privates.end()) material = stored_ssh_key(*stored);
    // Covers both a key without a private entry and an entry that yielded no usable key material.
    if (!material)
        throw MethodError("Der private Teil des SSH-Schlüssels von " + std::string(role) + " ist nicht im Tresor.");

    const Json* pin = find_pin(doc, a.host_value, a.port_value);
    auto fingerprint = pin ? text_member(*pin, "fingerprint") : std::nullopt;
    // A pin with an empty fingerprint counts as unconfirmed, just like no pin at all.
    if (!fingerprint || fingerprint->empty())
        throw MethodError(
            "Der Hostschlüssel von " + remote::endpoint_text(a.host, a.port) +
            " ist noch nicht bestätigt. Bitte zuerst „Hostschlüssel prüfen“; es wurden keine Anmeldedaten "
            "gesendet.");
    login.host = a.host;
    login.port = a.port;
    login.key = std::move(*material);
    login.pinned_fingerprint = std::string(*fingerprint);
    return login;
}

remote::VncTarget vnc_target(const Json& doc, const Json& server, std::string_view typed) {
    const Json* profile = member(server, "vnc");
    if (profile == nullptr || !profile->is_object())
        throw MethodError("Für diesen Server ist keine VNC-Verbindung eingerichtet.");
    auto transport = text_member(*profile, "transport").value_or("");
    if (transport != "ssh" && transport != "direct")
        throw MethodError("Der Verbindungsweg des VNC-Profils ist unbekannt. Bitte das Profil bearbeiten.");
    remote::VncTarget target;
    target.host = std::string(trim(text_member(*profile, "host").value_or("")));
    if (target.host.empty()) throw MethodError("Im VNC-Profil ist keine Zieladresse eingetragen.");
    target.port = port_of(*profile, 5900, "des VNC-Profils");

    auto credential_id = text_member(*profile, "credentialId").value_or("");
    // A credential named in the profile wins over the typed password. If its record is gone this
    // is an error, not a fallback to what was typed.
    if (!credential_id.empty()) {
        const Json* credential = find_record(doc.at("credentials"), to_text(credential_id));
        if (credential == nullptr)
            throw MethodError("Der im VNC-Profil gewählte Passworteintrag fehlt. Bitte das Profil bearbeiten.");
        target.password = latin1(text_member(*credential, "secret").value_or(""));
    } else {
        target.password = latin1(typed);
    }

    if (transport == "ssh") {
        auto gateway_id = text_member(*profile, "gatewayId").value_or("");
        // An empty gatewayId tunnels through the server itself, using its own SSH login. With
        // "direct" no gateway is set.
        if (gateway_id.empty()) {
            target.gateway = ssh_login(doc, server, "diesen Server");
        } else {
            const Json* gateway = find_record(doc.at("servers"), to_text(gateway_id));
            if (gateway == nullptr)
                throw MethodError("Das Tunnel-Gateway des VNC-Profils fehlt. Bitte das Profil bearbeiten.");
            target.gateway = ssh_login(doc, *gateway, "das Tunnel-Gateway „" + name_of(*gateway) + "“");
        }
    }
    return target;
}

// Any bad event throws, and the list built so far is dropped with it, so a caller never receives
// part of a poll.
std::vector<remote::VncEvent> vnc_events(const Json& events) {
    if (!events.is_array()) throw MethodError("Ungültige Anfrage: \"inputEvents\" fehlt oder ist keine Liste.");
    if (events.size() > 256) throw MethodError("Ungültige Anfrage: höchstens 256 Eingabeereignisse je Abfrage.");
    constexpr std::string_view kBad = "Ungültige Anfrage: ein Eingabeereignis ist unvollständig oder fehlerhaft.";
    std::vector<remote::VncEvent> out;
    out.reserve(events.size());
    for (const Json& e : events) {
        auto type = e.is_object() ? text_member(e, "type") : std::nullopt;
        remote::VncEvent ev;
        // An event that is no object has no type here. An empty optional equals neither "key" nor
        // "pointer", so it reaches the last branch and is refused.
        if (type == "key") {
            auto code = integer_member(e, "code");
            const Json* down = member(e, "down");
            // The range check makes the cast to 32 bits below lossless.
            if (!code || *code < 0 || *code > 0xFFFFFFFFLL || down == nullptr || !down->is_boolean())
                throw MethodError(std::string(kBad));
            ev.type = remote::VncEvent::Type::Key;
            ev.code = static_cast<std::uint32_t>(*code);
            ev.down = down->get<bool>();
        } else if (type == "pointer") {
            auto x = integer_member(e, "x");
            auto y = integer_member(e, "y");
            auto buttons = integer_member(e, "buttons");
            // Buttons must fit in one byte and are refused otherwise, while x and y are clamped:
            // -5 becomes 0 and 70000 becomes 65535.
            if (!x || !y || !buttons || *buttons < 0 || *buttons > 255) throw MethodError(std::string(kBad));
            ev.type = remote::VncEvent::Type::Pointer;
            // The protocol carries 16-bit positions; a position off the desktop is its edge.
            ev.x = static_cast<int>(std::clamp<std::int64_t>(*x, 0, 65535));
            ev.y = static_cast<int>(std::clamp<std::int64_t>(*y, 0, 65535));
            ev.buttons = static_cast<std::uint8_t>(*buttons);
        } else {
            throw MethodError(std::string(kBad));
        }
        out.push_back(ev);
    }
    return out;
}

}  // namespace trelvik::backend::remote_targets
