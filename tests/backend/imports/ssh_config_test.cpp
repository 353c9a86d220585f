#include "backend/imports/ssh_config.hpp"

#include <gtest/gtest.h>

namespace trelvik::backend {
namespace {

// name|host|port|user|identity, one per host.
std::vector<std::string> rows(const SshConfig& config) {
    std::vector<std::string> out;
    for (const auto& h : config.hosts)
        out.push_back(h.name + "|" + h.host + "|" + std::to_string(h.port) + "|" + h.user + "|" + h.identity_file);
    return out;
}

bool warns(const SshConfig& config, std::string_view part) {
    for (const auto& w : config.warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

TEST(SshConfig, ReadsHostBlocksAsSshDoes) {
    struct Case {
        std::string what, text;
        std::vector<std::string> hosts;
        std::vector<std::string> warnings;  // parts each expected warning holds
    } cases[] = {
        {"all four settings, any case, = and quotes",
         "Host web\n  HostName web.example.org\n  PORT=2222\n  user deploy\n  IdentityFile \"~/.ssh/id web\"\n",
         {"web|web.example.org|2222|deploy|~/.ssh/id web"},
         {}},
        {"defaults: alias as host, port 22, no user", "Host db\n", {"db|db|22||"}, {}},
        {"one block, several aliases; %h in HostName",
         "Host a b\n HostName %h.intern\n User root\n",
         {"a|a.intern|22|root|", "b|b.intern|22|root|"},
         {}},
        {"first value counts, also across blocks",
         "Host x\n Port 1\n Port 2\nHost x\n Port 3\n User u\n",
         {"x|x|1|u|"},
         {}},
        {"comments, blank lines, CRLF, tabs",
         "# Kommentar\r\n\r\nHost\tgit\r\n\tHostName github.com\r\n",
         {"git|github.com|22||"},
         {}},
        {"wildcards skipped with a warning",
         "Host *\n User root\nHost web-? !bad ok\n Port 2200\n",
         {"ok|ok|2200||"},
         {"„*“", "„web-?“", "„!bad“"}},
        {"Include refused with a warning, the rest still read",
         "Include ~/.ssh/config.d/*\nHost a\n",
         {"a|a|22||"},
         {"Zeile 1: Include „~/.ssh/config.d/*“ wird nicht gelesen"}},
        {"settings before the first Host apply to all and are left out",
         "User root\nPort 2\nHost a\n",
         {"a|a|22||"},
         {"vor dem ersten Host-Block"}},
        {"Match blocks are left out", "Host a\nMatch host b\n User x\nHost c\n", {"a|a|22||", "c|c|22||"}, {"Match"}},
        {"a bad port is named, the default kept", "Host a\n Port ssh\n", {"a|a|22||"}, {"Zeile 2: Port „ssh“"}},
        {"port out of range", "Host a\n Port 70000\n", {"a|a|22||"}, {"„70000“"}},
        {"unclosed quote skips the line", "Host a\n User \"open\n", {"a|a|22||"}, {"Zeile 2: Anführungszeichen"}},
        {"nothing to read", "", {}, {}},
    };
    for (const auto& c : cases) {
        SshConfig config = parse_ssh_config(c.text);
        EXPECT_EQ(rows(config), c.hosts) << c.what;
        EXPECT_EQ(config.warnings.size(), c.warnings.size()) << c.what;
        for (const auto& w : c.warnings) EXPECT_TRUE(warns(config, w)) << c.what << ": " << w;
    }
}

}  // namespace
}  // namespace trelvik::backend
