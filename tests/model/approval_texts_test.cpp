/*
 * Checks the texts of the approval prompt built from a pending request and the current time. A
 * table pairs requests, good and malformed, with the full set of expected texts, and one loop
 * compares them member by member so that a failure names the text that differs.
 */
#include "model/approval_texts.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// The time is passed in rather than read from a clock, so the remaining times below come out
// exact.
constexpr std::int64_t kNow = 1'700'000'000;

TEST(ApprovalTexts, FromAPendingRequest) {
    const std::string inventory_guidance =
        "Prüfe alle Ergänzungen und Änderungen (vorher / nachher). Es werden nur die angezeigten Katalogdaten lokal "
        "gespeichert. Die Bestätigung gilt genau einmal.";
    const std::string command_guidance =
        "Prüfe den vollständigen Befehl und mögliche Auswirkungen. Die Freigabe gilt genau einmal.";
    struct Case {
        const char* name;
        json request;
        ApprovalTexts expected;
    };
    // Only the exact kind "catalog" selects the inventory texts; "Catalog", a missing kind and a
    // null request get the command texts. Remaining time is minutes and two-digit seconds without
    // hours: 125 seconds give 2:05 and 3600 give 60:00. An expiry that is missing or not a number
    // reads as 0:00. The expected values are positional, so they depend on the member order of
    // ApprovalTexts.
    const Case cases[] = {
        {"inventory change",
         {{"id", "p1"},
          {"kind", "catalog"},
          {"label", "Codex"},
          {"expires", kNow + 125},
          {"command", "web01\n  host: „10.0.0.1“ → „10.0.0.9“"}},
         {"KI möchte den Bestand aktualisieren", "Codex", "Noch 2:05 min", inventory_guidance, "Vorgesehene Änderungen",
          "web01\n  host: „10.0.0.1“ → „10.0.0.9“", "Diese Änderungen einmal übernehmen"}},
        {"command",
         {{"kind", "command"},
          {"label", "Claude Code"},
          {"expires", kNow + 3600},
          {"command", "systemctl restart nginx"}},
         {"KI möchte einen Befehl ausführen", "Claude Code", "Noch 60:00 min", command_guidance, "Angeforderter Befehl",
          "systemctl restart nginx", "Diesen Befehl einmal erlauben"}},
        {"no kind is a command",
         {{"label", "Codex"}, {"expires", kNow}, {"command", "uptime"}},
         {"KI möchte einen Befehl ausführen", "Codex", "Noch 0:00 min", command_guidance, "Angeforderter Befehl",
          "uptime", "Diesen Befehl einmal erlauben"}},
        {"kind in other case is a command",
         {{"kind", "Catalog"}, {"expires", kNow + 59}},
         {"KI möchte einen Befehl ausführen", "", "Noch 0:59 min", command_guidance, "Angeforderter Befehl", "",
          "Diesen Befehl einmal erlauben"}},
        {"members of the wrong type read as empty",
         {{"kind", "catalog"}, {"label", 7}, {"expires", "soon"}, {"command", {{"host", "x"}}}},
         {"KI möchte den Bestand aktualisieren", "", "Noch 0:00 min", inventory_guidance, "Vorgesehene Änderungen", "",
          "Diese Änderungen einmal übernehmen"}},
        {"not an object",
         nullptr,
         {"KI möchte einen Befehl ausführen", "", "Noch 0:00 min", command_guidance, "Angeforderter Befehl", "",
          "Diesen Befehl einmal erlauben"}},
    };
    for (const Case& c : cases) {
        // Names the case in any failure, since the checks below are the same for the whole table.
        SCOPED_TRACE(c.name);
        const ApprovalTexts texts = approval_texts(c.request, kNow);
        EXPECT_EQ(texts.title, c.expected.title);
        EXPECT_EQ(texts.client, c.expected.client);
        EXPECT_EQ(texts.remaining, c.expected.remaining);
        EXPECT_EQ(texts.guidance, c.expected.guidance);
        EXPECT_EQ(texts.caption, c.expected.caption);
        EXPECT_EQ(texts.content, c.expected.content);
        EXPECT_EQ(texts.allow, c.expected.allow);
    }
}

}  // namespace
}  // namespace trelvik
