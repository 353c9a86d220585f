/*
 * Checks four helpers that read JSON server records: the address text, the lookup of a host among
 * pins, the SSH readiness level and the lines that list servers for an import. Records go in as
 * JSON, so missing members, wrong types and null take the same path as good input. The tests share
 * no state.
 */
#include "model/address.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(Address, ServerAddressText) {
    // The port is appended only if it is a whole number that is not negative: "22", -1 and 22.5
    // are dropped, while 0 stays as web1:0. A host with colons gets brackets unless it already has
    // them. A host that is not text counts as empty, so host 7 with port 22 gives ":22".
    const std::pair<const char*, const char*> cases[] = {
        {R"({"user":"root","host":"web1","port":22})", "root@web1:22"},
        {R"({"host":"fe80::1","port":2222})", "[fe80::1]:2222"},
        {R"({"host":"[fe80::1]"})", "[fe80::1]"},
        {R"({"host":"::1"})", "[::1]"},
        {R"({"user":"","host":"web1"})", "web1"},
        {R"({"user":"root"})", "root@"},
        {R"({"host":"web1","port":"22"})", "web1"},
        {R"({"host":"web1","port":-1})", "web1"},
        {R"({"host":"web1","port":22.5})", "web1"},
        {R"({"host":"web1","port":0})", "web1:0"},
        {R"({"host":7,"port":22})", ":22"},
        {R"({})", ""},
        {R"([1,2])", ""},
    };
    for (const auto& [record, text] : cases) EXPECT_EQ(server_address_text(json::parse(record)), text) << record;
}

TEST(Address, HostKeyPinnedComparesHostAndPortAsJson) {
    // The first pin has a fingerprint that the records looked up below lack, so a match must not
    // depend on it. The second has no port, for the null cases.
    const std::vector<json> pins = {json::parse(R"({"host":"web1","port":22,"fingerprint":"x"})"),
                                    json::parse(R"({"host":"db"})")};
    EXPECT_TRUE(host_key_pinned(pins, json::parse(R"({"host":"web1","port":22})")));
    EXPECT_FALSE(host_key_pinned(pins, json::parse(R"({"host":"web1","port":2222})")));
    // The number 22 and the text "22" are different JSON values, so this port does not match.
    EXPECT_FALSE(host_key_pinned(pins, json::parse(R"({"host":"web1","port":"22"})")));
    EXPECT_TRUE(host_key_pinned(pins, json::parse(R"({"host":"db"})")));              // both ports missing
    EXPECT_TRUE(host_key_pinned(pins, json::parse(R"({"host":"db","port":null})")));  // missing equals null
    EXPECT_FALSE(host_key_pinned({}, json::parse(R"({"host":"web1","port":22})")));
}

TEST(Address, SshReadinessLevels) {
    const json state = json::parse(R"({
        "privateKeyIds": ["k1", "k2", "k3"],
        "keys": [{"id": "k1"}, {"id": "k2", "archived": true}, {"id": "k3", "archived": "yes"}],
        "hostPins": [{"host": "web1", "port": 22}]
    })");
    struct Case {
        const char* server;
        json state;
        int level;
    };
    // The checks build on each other: 0 without a user name, 1 without a usable key, 2 without a
    // matching host pin, 3 with all of them. A user made of blanks, a no-break space included,
    // stays at 0 although key and pin fit. A usable key has its id in privateKeyIds and an
    // unarchived entry in keys.
    const Case cases[] = {
        {R"({"host":"web1","port":22,"keyId":"k1"})", state, 0},
        {R"({"user":" \u00a0\t","host":"web1","port":22,"keyId":"k1"})", state, 0},
        {R"({"user":7,"host":"web1","port":22,"keyId":"k1"})", state, 0},
        {R"({"user":"root","host":"web1","port":22})", state, 1},
        {R"({"user":"root","host":"web1","port":22,"keyId":"k9"})", state, 1},
        {R"({"user":"root","host":"web1","port":22,"keyId":"k2"})", state, 1},  // archived
        {R"({"user":"root","host":"web1","port":2222,"keyId":"k1"})", state, 2},
        {R"({"user":"root","host":"web1","port":22,"keyId":"k1"})", state, 3},
        {R"({"user":"root","host":"web1","port":22,"keyId":"k3"})", state, 3},  // "archived" not true
        {R"({"user":"root","host":"web1","port":22,"keyId":"k1"})",
         json::parse(R"({"privateKeyIds":"k1","keys":[{"id":"k1"}]})"), 1},
        {R"({"user":"root","host":"web1","port":22,"keyId":"k1"})",
         json::parse(R"({"privateKeyIds":["k1"],"keys":[]})"), 1},
        {R"({"user":"root","host":"web1","port":22,"keyId":"k1"})",
         json::parse(R"({"privateKeyIds":["k1"],"keys":[{"id":"k1"}],"hostPins":{}})"), 2},
        // The first usable key with that id counts: an archived duplicate before it does not hide it.
        {R"({"user":"root","host":"web1","port":22,"keyId":"k1"})",
         json::parse(R"({"privateKeyIds":["k1"],"keys":[{"id":"k1","archived":true},{"id":"k1"}],
                         "hostPins":[{"host":"web1","port":22}]})"),
         3},
        {R"({"user":"root","host":"web1","port":22,"keyId":"k1"})", json(nullptr), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " in " + c.state.dump());
        EXPECT_EQ(ssh_readiness(c.state, json::parse(c.server)), c.level);
    }
}

TEST(Address, ImportServerLinesWriteThePortAsJson) {
    const std::vector<json> servers = {json::parse(R"({"name":"web","host":"10.0.0.1","port":22})"),
                                       json::parse(R"({"name":"db","host":"db.lan"})"),
                                       json::parse(R"({"host":"x","port":"2222"})"), json(nullptr)};
    // The port is written as JSON, so a string keeps its quotes and a missing one reads null. A
    // null record still yields a line, with name and host empty.
    EXPECT_EQ(import_server_lines(servers),
              (std::vector<std::string>{"web — 10.0.0.1:22", "db — db.lan:null", " — x:\"2222\"", " — :null"}));
}

}  // namespace
}  // namespace trelvik
