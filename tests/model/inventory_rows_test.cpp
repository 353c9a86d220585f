/*
 * Covers the state behind an inventory export and the texts drawn for it. Ticks for servers,
 * fields and notes collect in an InventorySelection, which inventory_preview_params turns into one
 * JSON object. Chosen notes are kept per server id, so unticking a server also discards them. The
 * label functions hold no state and go straight from a JSON record to display text.
 */
#include "model/inventory_rows.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// Byte order puts capitals before small letters and compares digits as characters, so "srv-10"
// comes before "srv-2" and "N1" before "n10" and "n2". Comparing the whole dump pins the member
// names and the nesting as well.
TEST(InventoryRows, ParamsListEverythingInAscendingByteOrder) {
    InventorySelection selection;
    for (const char* id : {"srv-b", "Srv-a", "srv-10", "srv-2"}) choose_inventory_server(selection, id, true);
    for (const char* field : {"services", "os", "Role", "project"}) set_membership(selection.fields, field, true);
    for (const char* note : {"n2", "N1", "n10"}) choose_inventory_note(selection, "srv-b", note, true);
    choose_inventory_note(selection, "Srv-a", "x", true);
    const json params = inventory_preview_params(selection);
    EXPECT_EQ(params.dump(),
              R"({"fields":["Role","os","project","services"],"notes":{"Srv-a":["x"],"srv-b":["N1","n10","n2"]},)"
              R"("servers":["Srv-a","srv-10","srv-2","srv-b"]})");
}

TEST(InventoryRows, UntickingAServerForgetsItsNotes) {
    InventorySelection selection;
    EXPECT_TRUE(choose_inventory_server(selection, "s1", true));
    // The result says whether the selection changed: ticking a server that is already ticked gives
    // false.
    EXPECT_FALSE(choose_inventory_server(selection, "s1", true));
    EXPECT_TRUE(choose_inventory_note(selection, "s1", "n1", true));
    EXPECT_TRUE(choose_inventory_server(selection, "s1", false));
    EXPECT_TRUE(selection.notes.empty());
    // Ticked again, its notes start unticked.
    choose_inventory_server(selection, "s1", true);
    EXPECT_FALSE(selection.notes.contains("s1"));

    // A server whose notes were all unticked keeps no entry once its list is drawn.
    choose_inventory_note(selection, "s1", "n1", true);
    EXPECT_TRUE(choose_inventory_note(selection, "s1", "n1", false));
    drop_empty_note_choice(selection, "s1");
    EXPECT_FALSE(selection.notes.contains("s1"));
    EXPECT_EQ(inventory_preview_params(selection)["notes"], json::object());
}

TEST(InventoryRows, Labels) {
    EXPECT_EQ(inventory_server_label({{"name", "web"}, {"host", "10.0.0.1"}}), "web · 10.0.0.1");
    EXPECT_EQ(inventory_server_label(json::object()), " · ");
    EXPECT_EQ(inventory_note_label({{"title", "Setup"}, {"archived", true}}), "Setup (Archiv)");
    // Archived must be the JSON value true; the text "true" adds no suffix.
    EXPECT_EQ(inventory_note_label({{"title", "Setup"}, {"archived", "true"}}), "Setup");

    EXPECT_EQ(inventory_preview_address({{"host", "h"}, {"protocol", "SSH"}, {"port", 22}}), "h · SSH · Port 22");
    // Missing parts leave their separators standing. The port is printed as JSON, hence null when
    // absent and quotation marks when it is a text.
    EXPECT_EQ(inventory_preview_address({{"host", "h"}}), "h ·  · Port null");
    EXPECT_EQ(inventory_preview_address({{"port", "22"}}), " ·  · Port \"22\"");

    // Entries that are not text are skipped together with their separator, so the 5 leaves no gap.
    EXPECT_EQ(inventory_field_value({{"services", {"nginx", 5, "postgres"}}}, "services"), "nginx, postgres");
    EXPECT_EQ(inventory_field_value({{"os", "Debian"}}, "os"), "Debian");
    EXPECT_EQ(inventory_field_value({{"os", 12}}, "os"), "");
    EXPECT_EQ(inventory_field_value(json::object(), "services"), "");
    EXPECT_EQ(inventory_fields().size(), 8u);
    EXPECT_EQ(inventory_fields()[7].label, "Dienste");
}

}  // namespace
}  // namespace trelvik
