// From the store to a connection, without any network: refusals before a login, pins
// by JSON equality, VNC passwords in Latin-1, VNC events; and the hex picture format.
#include "backend/methods/remote_targets.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "backend/remote/hex_frame.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend {
namespace {

namespace targets = remote_targets;

// A store with one server that is ready for SSH: user, key with its private half, pin.
Json ready_doc() {
    Json doc = new_document();
    SshKeyMaterial key = generate_ssh_key(KeyAlgorithm::Ed25519);
    doc["keys"].push_back({{"id", "k1"}, {"name", "key"}, {"archived", false}});
    doc["privateKeys"]["k1"] = {{"publicBlob", base64::encode(key.public_blob)},
                                {"record", base64::encode(std::span<const std::uint8_t>(key.record))}};
    // The ids and the address tie the entries together: "k1" must name both the key and its
    // private half, and host and port must equal those of the pin below. The user is stored with a
    // blank on each side and the first test expects "admin", so this value also covers the
    // trimming.
    doc["servers"].push_back(
        {{"id", "s1"}, {"name", "web"}, {"host", "10.0.0.5"}, {"port", 2222}, {"user", " admin "}, {"keyId", "k1"}});
    doc["hostPins"].push_back({{"host", "10.0.0.5"}, {"port", 2222}, {"fingerprint", "SHA256:abc"}});
    return doc;
}

// Turns the outcome of ssh_login into a string: the message of the MethodError, or "" when the
// login was accepted. Searching "" for an expected text finds nothing, so a login that wrongly
// succeeds fails its case too.
std::string refusal(const Json& doc, const Json& server) {
    try {
        targets::ssh_login(doc, server, "diesen Server");
    } catch (const MethodError& e) {
        return e.what();
    }
    return "";
}

TEST(RemoteTargets, ALoginIsRefusedBeforeAnyConnectionUnlessEverythingIsInPlace) {
    Json doc = ready_doc();
    remote::SshLogin login = targets::ssh_login(doc, doc["servers"][0], "diesen Server");
    EXPECT_EQ(login.user, "admin");
    EXPECT_EQ(login.port, 2222);
    EXPECT_EQ(login.pinned_fingerprint, "SHA256:abc");
    EXPECT_FALSE(login.key.record.empty());

    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* expected;
    };
    // Each case spoils one entry of an otherwise complete store, so the message can only come from
    // that entry. A port of "2222" as text is not equal to the number 2222 in JSON, so that pin
    // counts as absent, just like one for port 22.
    const Case cases[] = {
        {"user of blanks", [](Json& d) { d["servers"][0]["user"] = "  "; }, "kein SSH-Benutzer"},
        {"no key", [](Json& d) { d["servers"][0]["keyId"] = ""; }, "kein SSH-Schlüssel zugeordnet"},
        {"archived key", [](Json& d) { d["keys"][0]["archived"] = true; }, "archiviert"},
        {"private half missing", [](Json& d) { d["privateKeys"].erase("k1"); }, "nicht im Tresor"},
        {"pin of another port", [](Json& d) { d["hostPins"][0]["port"] = 22; }, "noch nicht bestätigt"},
        {"pin port as text", [](Json& d) { d["hostPins"][0]["port"] = "2222"; }, "noch nicht bestätigt"},
        {"port out of range", [](Json& d) { d["servers"][0]["port"] = 70000; }, "Port"},
        {"no host", [](Json& d) { d["servers"][0]["host"] = ""; }, "keine Adresse"},
    };
    for (const auto& c : cases) {
        // A new store for each case, since the changes would otherwise add up and an earlier
        // refusal would hide the later ones.
        Json changed = ready_doc();
        c.change(changed);
        EXPECT_NE(refusal(changed, changed["servers"][0]).find(c.expected), std::string::npos) << c.name;
    }
}

TEST(RemoteTargets, AConfirmedPinReplacesThePinsOfItsAddressOnly) {
    Json doc = new_document();
    doc["hostPins"] = Json::array({{{"host", "a"}, {"port", 22}, {"fingerprint", "old"}},
                                   {{"host", "a"}, {"port", 2222}, {"fingerprint", "other"}},
                                   {{"host", "a"}, {"port", 22}, {"fingerprint", "older"}}});
    // Two of the three pins share a:22 and both must go: 3 - 2 + 1 = 2 remain. Replacing only the
    // first match would leave "older" behind, and the size check would fail.
    targets::set_pin(doc, "a", 22, "new");
    ASSERT_EQ(doc["hostPins"].size(), 2u);
    EXPECT_EQ(targets::find_pin(doc, "a", 22)->at("fingerprint"), "new");
    EXPECT_EQ(targets::find_pin(doc, "a", 2222)->at("fingerprint"), "other");
    // A null port is a value of its own: it matches neither 22 nor 2222, but it does match a pin
    // stored with null, as the next two lines show.
    EXPECT_EQ(targets::find_pin(doc, "a", Json(nullptr)), nullptr);
    targets::set_pin(doc, "b", nullptr, "x");
    EXPECT_NE(targets::find_pin(doc, "b", Json(nullptr)), nullptr);
}

TEST(RemoteTargets, VncPasswordsAreLatin1FromTheEntryOrAsTyped) {
    Json doc = ready_doc();
    doc["credentials"].push_back({{"id", "c1"}, {"kind", "password"}, {"secret", "Grüße"}});
    Json server = doc["servers"][0];
    server["vnc"] = {
        {"transport", "direct"}, {"host", "127.0.0.1"}, {"port", 5901}, {"gatewayId", ""}, {"credentialId", "c1"}};
    remote::VncTarget t = targets::vnc_target(doc, server, "ignored");
    // The entry's text has two bytes for ü and two for ß in UTF-8, while Latin-1 has one for each,
    // so five bytes are expected. The literal is split before the "e" because a hex escape takes
    // in every hex digit that follows it.
    EXPECT_EQ(std::string(t.password.begin(), t.password.end()),
              "Gr\xFC\xDF"
              "e");
    EXPECT_FALSE(t.gateway.has_value());

    // Without a credential id the typed password counts; above, the entry won over "ignored". With
    // transport "ssh" and an empty gatewayId the gateway is the server itself, hence its own
    // address 10.0.0.5.
    server["vnc"]["credentialId"] = "";
    server["vnc"]["transport"] = "ssh";
    t = targets::vnc_target(doc, server, "typed");
    EXPECT_EQ(std::string(t.password.begin(), t.password.end()), "typed");
    ASSERT_TRUE(t.gateway.has_value());
    EXPECT_EQ(t.gateway->host, "10.0.0.5");

    // The euro sign is U+20AC, beyond the last Latin-1 character U+00FF, so the password is
    // refused instead of being altered. An id without an entry is refused as well.
    EXPECT_THROW(targets::vnc_target(doc, server, "€uro"), MethodError);
    server["vnc"]["credentialId"] = "gone";
    EXPECT_THROW(targets::vnc_target(doc, server, ""), MethodError);
}

TEST(RemoteTargets, VncEventsAreReadAllOrNone) {
    auto events = targets::vnc_events(Json::array({{{"type", "key"}, {"code", 65307}, {"down", true}},
                                                   {{"type", "pointer"}, {"x", -5}, {"y", 70000}, {"buttons", 24}}}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, 65307u);
    EXPECT_TRUE(events[0].down);
    // Coordinates out of range are moved to the nearest end of 0..65535 and the event is kept: -5
    // becomes 0 and 70000 becomes 65535. A wrong type or a missing field, as in the list below,
    // throws instead.
    EXPECT_EQ(events[1].x, 0);
    EXPECT_EQ(events[1].y, 65535);
    EXPECT_EQ(events[1].buttons, 24);
    for (const Json& bad : {Json::array({{{"type", "key"}, {"code", 1}, {"down", 1}}}),
                            Json::array({{{"type", "key"}, {"code", -1}, {"down", true}}}),
                            Json::array({{{"type", "pointer"}, {"x", 1}, {"y", 1}}}), Json(nullptr)})
        EXPECT_THROW(targets::vnc_events(bad), MethodError) << bad.dump();
}

TEST(HexFrame, EveryPixelIsRedGreenBlueAsUpperCaseHexThenFF) {
    // Three pixels of four bytes each. The fourth byte (0x77, 0x12, 0x00) never shows in the
    // result, where FF takes its place, and the text already in the string stays in front.
    const std::uint8_t pixels[] = {0x00, 0x00, 0x00, 0x77, 0xFF, 0x0A, 0xA0, 0x12, 0x12, 0xAB, 0x34, 0x00};
    std::string out = "prefix:";
    remote::append_hex_frame(pixels, out);
    EXPECT_EQ(out, "prefix:000000FFFF0AA0FF12AB34FF");
}

}  // namespace
}  // namespace trelvik::backend
