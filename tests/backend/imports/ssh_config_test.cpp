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
    for (const auto& w : config.warnings.lines)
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
        {"an empty name or value is skipped with a warning",
         "Host \"\" a\n HostName \"\"\n User \"\"\n IdentityFile \"\"\n User admin\n",
         {"a|a|22|admin|"},
         {"Zeile 1: Host mit leerem Namen", "Zeile 2: HostName ohne Wert", "Zeile 3: User ohne Wert",
          "Zeile 4: IdentityFile ohne Wert"}},
        {"nothing to read", "", {}, {}},
    };
    for (const auto& c : cases) {
        SshConfig config = parse_ssh_config(c.text);
        EXPECT_EQ(rows(config), c.hosts) << c.what;
        EXPECT_EQ(config.warnings.lines.size(), c.warnings.size()) << c.what;
        for (const auto& w : c.warnings) EXPECT_TRUE(warns(config, w)) << c.what << ": " << w;
    }
}

// HostName's %h and every alias's copy of the block's values are counted against the
// output limit while they are made: a text that would exceed it is refused as a whole,
// whatever part of it grows. The limit here is small; the real one is 4 MB.
TEST(SshConfig, OutputBeyondTheLimitIsRefusedWhileExpanding) {
    auto many = [](std::string_view word, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out.append(word);
        return out;
    };
    auto aliases = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += " h" + std::to_string(i);
        return out;
    };
    constexpr std::size_t kLimit = 10'000;
    struct Case {
        std::string what, text;
        bool refused;
    } cases[] = {
        {"%h many times for one alias", "Host " + std::string(100, 'a') + "\n HostName " + many("%h", 200) + "\n",
         true},
        {"%h for many aliases", "Host" + aliases(2'000) + "\n HostName %h%h%h.example\n", true},
        {"a long HostName copied to many aliases",
         "Host" + aliases(200) + "\n HostName " + std::string(100, 'x') + "\n", true},
        {"a long User copied to many aliases", "Host" + aliases(200) + "\n User " + std::string(100, 'u') + "\n", true},
        {"many aliases alone", "Host" + aliases(2'000) + "\n", true},
        {"below the limit", "Host" + aliases(100) + "\n HostName %h.example\n User root\n", false},
        {"%% is one byte, not an expansion", "Host a\n HostName " + many("%%", 3'000) + "\n", false},
    };
    for (const auto& c : cases) {
        SshConfig config = parse_ssh_config(c.text, kLimit);
        if (c.refused) {
            EXPECT_NE(config.error.find("mehr als 10000 Bytes"), std::string::npos) << c.what << ": " << config.error;
            EXPECT_TRUE(config.hosts.empty()) << c.what;
            EXPECT_TRUE(config.warnings.empty()) << c.what;
        } else {
            EXPECT_EQ(config.error, "") << c.what;
            EXPECT_FALSE(config.hosts.empty()) << c.what;
        }
    }
    // The first case from the report, at full size and the real limit: 8,000 × %h for
    // an alias of 8,000 bytes would be 64 MB.
    SshConfig config = parse_ssh_config("Host " + std::string(8'000, 'a') + "\n HostName " + many("%h", 8'000) + "\n");
    EXPECT_NE(config.error.find("mehr als 4 MB"), std::string::npos) << config.error;
}

// Hundreds of thousands of problems give the first few and a count of the rest, and a
// value quoted in a warning is cut.
TEST(SshConfig, WarningsAreBoundedAndSayHowManyMore) {
    std::string text = "Host";
    for (int i = 0; i < 48'000; ++i) text += " *";
    SshConfig config = parse_ssh_config(text + "\nHost " + std::string(500, 'p') + "?\n");
    ASSERT_EQ(config.warnings.lines.size(), WarningList::kShown);
    EXPECT_EQ(config.warnings.more, 48'001 - WarningList::kShown);
    std::string shown = config.warnings.text();
    EXPECT_TRUE(shown.ends_with("\n… und 47.981 weitere Hinweise.")) << shown.substr(shown.size() - 100);
    EXPECT_LT(shown.size(), 4'000u);

    SshConfig one = parse_ssh_config("Host " + std::string(500, 'p') + "?\n");
    ASSERT_EQ(one.warnings.lines.size(), 1u);
    EXPECT_NE(one.warnings.lines[0].find("„" + std::string(WarningList::kMaxQuotedBytes, 'p') + "…“"),
              std::string::npos)
        << one.warnings.lines[0];
}

}  // namespace
}  // namespace trelvik::backend
