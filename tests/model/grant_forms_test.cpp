/*
 * Opens the two ready-made grant forms, reads or overwrites their fields by key and checks what
 * payload() sends. The server form is taken with its start values, the inventory form through a
 * table of typed texts. field() throws on an unknown key, so a renamed field ends the test at
 * once.
 */
#include "model/grant_forms.hpp"

#include <gtest/gtest.h>

#include "form_fields.hpp"

namespace trelvik {
namespace {

using json = trelvik::Json;

using testing::field;

// No field is touched before payload(), so the params show the start values alone.
TEST(GrantForms, ServerFormStartsWithCodexFifteenMinutesAndReadOnlyDiagnostics) {
    Form form = server_grant_form("srv-7");
    EXPECT_EQ(form.title, "KI-Zugriff freigeben");
    EXPECT_EQ(form.action, "grant");
    EXPECT_TRUE(form.wrap_key.empty());
    ASSERT_EQ(form.fields.size(), 3u);
    // The first text of an option is the value sent, the second the one displayed; the order of
    // the options is compared as well.
    EXPECT_EQ(field(form, "label").options,
              (std::vector<SelectOption>{{"Codex", "Codex"}, {"Claude Code", "Claude Code"}}));
    EXPECT_EQ(field(form, "minutes").label, "Gültigkeit in Minuten");
    EXPECT_EQ(field(form, "scope").options, (std::vector<SelectOption>{
                                                {"diagnostics", "Lesende Diagnose"},
                                                {"git", "Diagnose und Git lesen"},
                                                {"write", "Zusätzlich Änderungen mit Einzelbestätigung"},
                                            }));
    const FormPayload payload = form.payload();
    // Has to stop the test on failure, because the next line dereferences the params.
    ASSERT_TRUE(payload.ok()) << payload.error;
    EXPECT_EQ(*payload.params,
              json({{"serverId", "srv-7"}, {"label", "Codex"}, {"minutes", 15}, {"scope", "diagnostics"}}));
}

// The range 1–60 appears only in the label. 90 and 0 are sent as they are, and only texts that are
// no whole number are refused, such as "1,5" or an empty one.
TEST(GrantForms, InventoryFormSendsLabelAndMinutesAndLeavesTheRangeToTheBackend) {
    struct Case {
        const char* name;
        const char* label;
        const char* minutes;
        json params;  // null: refused
        const char* error;
    };
    const Case cases[] = {
        {"start values", "Codex", "15", {{"label", "Codex"}, {"minutes", 15}}, ""},
        {"free label, beyond the stated range", "Mein Agent", "90", {{"label", "Mein Agent"}, {"minutes", 90}}, ""},
        {"zero goes out too", "Codex", "0", {{"label", "Codex"}, {"minutes", 0}}, ""},
        {"not a whole number", "Codex", "1,5", nullptr, "Gültigkeit in Minuten (1–60): ganze Zahl eingeben."},
        {"empty", "Codex", "", nullptr, "Gültigkeit in Minuten (1–60): ganze Zahl eingeben."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form form = catalog_grant_form();
        EXPECT_EQ(form.title, "Bestandsverwaltung per MCP freigeben");
        EXPECT_EQ(form.action, "grant-catalog");
        EXPECT_EQ(field(form, "label").kind, FieldKind::Text);
        // field() returns a reference into the form, so the assignment changes what payload()
        // reads.
        field(form, "label").value = std::string_view(c.label);
        field(form, "minutes").value = std::string_view(c.minutes);
        const FormPayload payload = form.payload();
        if (c.params.is_null()) {
            EXPECT_FALSE(payload.ok());
            EXPECT_EQ(payload.error, c.error);
        } else {
            // A failure here leaves the whole test, so the remaining cases do not run.
            ASSERT_TRUE(payload.ok()) << payload.error;
            EXPECT_EQ(*payload.params, c.params);
        }
    }
}

}  // namespace
}  // namespace trelvik
