/*
 * Checks the form that sets up a VNC connection for a server, and the two lists it offers: SSH
 * servers as gateways and the server's own passwords. One state with near misses feeds the lists
 * and then the form, first without a stored profile and then with one whose references no longer
 * exist.
 */
#include "model/vnc_profile.hpp"
#include "tests/model/form_fields.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using testing::field;

using json = trelvik::Json;
using Options = std::vector<SelectOption>;

TEST(VncProfile, GatewaysAndPasswordsOffered) {
    const json me = {{"id", "s1"}, {"name", "desk"}, {"protocol", "SSH"}};
    // Protocol and kind are compared with case, archived servers drop out, and a serverId must be
    // the same text, so the number 1 matches nothing.
    const json state = {{"servers",
                         {me,
                          {{"id", "s2"}, {"name", "gw"}, {"protocol", "SSH"}, {"archived", false}},
                          {{"id", "s3"}, {"name", "klein"}, {"protocol", "ssh"}},
                          {{"id", "s4"}, {"name", "alt"}, {"protocol", "SSH"}, {"archived", true}},
                          {{"id", 5}, {"protocol", "SSH"}}}},
                        {"credentials",
                         {{{"id", "c1"}, {"name", "vnc"}, {"serverId", "s1"}, {"kind", "password"}},
                          {{"id", "c2"}, {"name", "gross"}, {"serverId", "s1"}, {"kind", "Password"}},
                          {{"id", "c3"}, {"name", "fremd"}, {"serverId", "s2"}, {"kind", "password"}},
                          {{"id", "c4"}, {"name", "zahl"}, {"serverId", 1}, {"kind", "password"}}}}};
    // The server with the number 5 as id and no name stays in the list with empty texts.
    EXPECT_EQ(gateway_options(state["servers"]), (Options{{"s1", "desk"}, {"s2", "gw"}, {"", ""}}));
    EXPECT_EQ(vnc_password_options(state["credentials"], me), (Options{{"c1", "vnc"}}));

    const Form fresh = vnc_profile_form(me, state);
    EXPECT_EQ(fresh.title, "VNC-Verbindung einrichten");
    EXPECT_EQ(field(fresh, "transport").value.view(), "ssh");
    EXPECT_EQ(field(fresh, "host").value.view(), "127.0.0.1");
    EXPECT_EQ(field(fresh, "port").value.view(), "5900");
    // An empty gateway id stands for the server itself and comes first.
    EXPECT_EQ(field(fresh, "gatewayId").options.front(), (SelectOption{"", "Dieser Server"}));
    EXPECT_EQ(fresh.params, json({{"id", "s1"}}));

    json with_profile = me;
    with_profile["vnc"] = {
        {"transport", "direct"}, {"host", "h"}, {"port", 5901}, {"gatewayId", "gone"}, {"credentialId", "c9"}};
    const Form kept = vnc_profile_form(with_profile, state);
    // A reference that is gone is added as a last option with its old id, so the form keeps the
    // stored value instead of quietly showing another.
    EXPECT_EQ(field(kept, "gatewayId").options.back(), (SelectOption{"gone", "Gateway fehlt – erneut auswählen"}));
    EXPECT_EQ(field(kept, "credentialId").options.back(),
              (SelectOption{"c9", "Passworteintrag fehlt – erneut auswählen"}));
    EXPECT_EQ(field(kept, "gatewayId").value.view(), "gone");
}

}  // namespace
}  // namespace trelvik
