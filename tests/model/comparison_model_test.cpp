/*
 * Pins the German texts, the paging arithmetic and the request bodies of the comparison model. A
 * comparison is plain JSON; comparison_list picks its entries or its conflicts and works out
 * offset, total and neighbouring offsets, and comparison_page_params turns that list plus a target
 * offset into the next request. The page helper builds such objects from bare counts, so the
 * paging cases need only numbers. The later tests cover how decisions are counted and packed for
 * sending, and who may resolve. Nothing is shared between the tests, so their order does not
 * matter.
 */
#include "model/comparison_model.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(ComparisonModel, FieldAndCollectionLabels) {
    // A path without a label comes back unchanged, as "Host", "vnc.password" and the empty path
    // show. List members are matched whatever their index, and an unlisted member such as
    // "notes[3].attachments" falls back to the general "Notiz". "repositories[" alone is enough
    // for the repository label, so nothing after the bracket is needed there.
    const std::pair<const char*, const char*> fields[] = {
        {"os", "Betriebssystem"},
        {"pem", "Privates Schlüsselmaterial"},
        {"passphrase", "Privates Schlüsselmaterial"},
        {"vnc.port", "VNC-Port"},
        {"vnc.gatewayId", "SSH-Gateway"},
        {"vnc.password", "vnc.password"},
        {"notes[3].title", "Notiztitel"},
        {"notes[3].text", "Notiztext"},
        {"notes[3].attachments", "Notiz"},
        {"repositories[", "Git-Repository"},
        {"repositories[2].url", "Git-Repository"},
        {"reminders[0].due", "Termin"},
        {"Host", "Host"},
        {"", ""},
    };
    for (const auto& [path, label] : fields) EXPECT_EQ(comparison_field_label(path), label) << path;
    // Unlike a field path, a collection is not echoed when it has no name: the empty one reads
    // "Eintrag", the same text that notes get.
    const std::pair<const char*, const char*> collections[] = {
        {"keys", "Schlüssel"},     {"servers", "Server"},     {"templates", "Vorlage"},
        {"credentials", "Zugang"}, {"attachments", "Anhang"}, {"privateKeys", "Privater Schlüssel"},
        {"notes", "Eintrag"},      {"", "Eintrag"},
    };
    for (const auto& [collection, label] : collections) EXPECT_EQ(collection_label(collection), label) << collection;
    EXPECT_EQ(comparison_side_label("before"), "Vorher");
    EXPECT_EQ(comparison_side_label("mine"), "Mein Entwurf");
    EXPECT_EQ(comparison_side_label("theirs"), "Gemeinsamer Stand");
}

TEST(ComparisonModel, ValueTextShowsTextsAsTheyAreOthersAsJsonAndCutsByCharacters) {
    const json text = "10.0.0.5";
    EXPECT_EQ(comparison_value_text(&text), "10.0.0.5");
    EXPECT_EQ(comparison_value_text(nullptr), "Nicht vorhanden");
    // A default-constructed value is JSON null. It must read like a null pointer, so a member that
    // is present but null looks the same as one that is absent.
    const json null;
    EXPECT_EQ(comparison_value_text(&null), "Nicht vorhanden");
    const json port = 22;
    EXPECT_EQ(comparison_value_text(&port), "22");
    // Anything but a string is dumped as JSON, objects with an indent of two. Strings skip the
    // dump, otherwise the address above would appear in quotes.
    const json object = {{"port", 5900}};
    EXPECT_EQ(comparison_value_text(&object), "{\n  \"port\": 5900\n}");

    // The suffix comes on top of the limit: 2400 characters pass unchanged, while 2401 give the
    // first 2400 followed by this line. It starts with a newline so that it stands apart from the
    // cut text.
    const std::string suffix = "\n\u2026 Anzeige gekürzt";
    const json exact = std::string(2400, 'a');
    EXPECT_EQ(comparison_value_text(&exact), exact.get<std::string>());
    const json longer = std::string(2401, 'a');
    EXPECT_EQ(comparison_value_text(&longer), std::string(2400, 'a') + suffix);
    // Umlauts are one character each, and never cut in half.
    std::string umlauts;
    for (int i = 0; i < 2401; ++i) umlauts += "ä";
    const json wide = umlauts;
    // In UTF-8 an "ä" takes two bytes, so 2401 of them are 4802 bytes and the 2400 that remain are
    // 4800. A limit counted in bytes would already stop after 1200 umlauts; the case below, 4800
    // bytes returned whole, rules that out too.
    EXPECT_EQ(comparison_value_text(&wide), umlauts.substr(0, 4800) + suffix);
    const json fits = umlauts.substr(0, 4800);
    EXPECT_EQ(comparison_value_text(&fits), umlauts.substr(0, 4800));
}

// Builds one page of a comparison. The counts, offsets and totals are independent and not checked
// against each other, so a case can describe a page in the middle of a list without building the
// rest. Keys restart at e0 and k0 on each page whatever the offset, so they do not tell pages
// apart.
json page(std::uint64_t entries, std::uint64_t entry_offset, std::uint64_t entries_total, std::uint64_t conflicts,
          std::uint64_t conflict_offset, std::uint64_t conflicts_total) {
    json c = {{"comparisonId", "c1"},
              {"entries", json::array()},
              {"conflicts", json::array()},
              {"entryOffset", entry_offset},
              {"entriesTotal", entries_total},
              {"conflictOffset", conflict_offset},
              {"conflictsTotal", conflicts_total}};
    for (std::uint64_t i = 0; i < entries; ++i) c["entries"].push_back({{"key", "e" + std::to_string(i)}});
    for (std::uint64_t i = 0; i < conflicts; ++i) c["conflicts"].push_back({{"key", "k" + std::to_string(i)}});
    return c;
}

TEST(ComparisonModel, PageBarOffsetsForwardsAndBackwards) {
    // show_entries is what the caller asks for, the members from shown onwards are what the list
    // must answer. Text and offsets are compared even where the bar is hidden or a direction is
    // closed, so they have to be defined there as well.
    struct Case {
        const char* what;
        json comparison;
        bool show_entries;
        bool shown;
        const char* text;
        bool previous, next;
        std::uint64_t previous_offset, next_offset;
    };
    // The text runs from offset + 1 to offset + received: 8 conflicts at 32 read 33–40. The next
    // offset adds what was received (32 + 8 = 40), but the previous one subtracts a fixed step, 16
    // for conflicts and 24 for entries, so the short last page goes back to 16 and not to 24.
    // Offset 10 minus 16 must stop at 0, as the offsets are unsigned and would wrap. In the last
    // case entries are shown although conflicts were asked for, because there are none.
    const Case cases[] = {
        {"last page of 40 conflicts", page(0, 0, 0, 8, 32, 40), false, true, "Widersprüche: 33–40 von 40", true, false,
         16, 40},
        {"first page of 40 conflicts", page(0, 0, 0, 16, 0, 40), false, true, "Widersprüche: 1–16 von 40", false, true,
         0, 16},
        {"odd offset steps back to 0", page(0, 0, 0, 16, 10, 40), false, true, "Widersprüche: 11–26 von 40", true, true,
         0, 26},
        {"entries page two", page(24, 24, 60, 0, 0, 5), true, true, "Geänderte Einträge: 25–48 von 60", true, true, 0,
         48},
        {"one page of conflicts: no bar", page(0, 0, 0, 16, 0, 16), false, false, "Widersprüche: 1–16 von 16", false,
         false, 0, 16},
        {"no conflicts: entries shown", page(24, 0, 30, 0, 0, 0), false, true, "Geänderte Einträge: 1–24 von 30", false,
         true, 0, 24},
    };
    for (const Case& c : cases) {
        const ComparisonList list = comparison_list(c.comparison, c.show_entries);
        EXPECT_EQ(list.pager_shown(), c.shown) << c.what;
        EXPECT_EQ(list.pager_text(), c.text) << c.what;
        EXPECT_EQ(list.has_previous(), c.previous) << c.what;
        EXPECT_EQ(list.has_next(), c.next) << c.what;
        EXPECT_EQ(list.previous_offset(), c.previous_offset) << c.what;
        EXPECT_EQ(list.next_offset(), c.next_offset) << c.what;
    }
}

TEST(ComparisonModel, MissingTotalsFallBackToTheArrays) {
    // There is no conflictsTotal here, so the length of the array, 2, has to serve as the total.
    const json c = {{"conflicts", json::array({{{"key", "a"}}, {{"key", "b"}}})}, {"conflictOffset", -3}};
    EXPECT_EQ(conflicts_total(c), 2u);
    const ComparisonList list = comparison_list(c, false);
    EXPECT_FALSE(list.entries);
    EXPECT_EQ(list.total, 2u);
    EXPECT_EQ(list.offset, 0u);  // a negative offset reads as none
    EXPECT_EQ(conflicts_total(json::object()), 0u);
    // With no conflicts the entries are chosen even when the caller passes false, and that holds
    // for an object without any members too.
    EXPECT_TRUE(comparison_list(json::object(), false).entries);
}

TEST(ComparisonModel, PageRequestMovesOneListAndKeepsTheOther) {
    // The two lists stand at different offsets, 24 and 16, so a request that mixed them up would
    // not match. Moving one list must repeat the other's offset; if it were sent as 0, paging
    // through conflicts would throw the entries back to their first page.
    const json c = page(24, 24, 60, 16, 16, 40);
    const ComparisonList conflicts = comparison_list(c, false);
    EXPECT_EQ(comparison_page_params(c, conflicts, 32),
              json({{"comparisonId", "c1"}, {"entryOffset", 24}, {"conflictOffset", 32}}));
    const ComparisonList entries = comparison_list(c, true);
    EXPECT_EQ(comparison_page_params(c, entries, 0),
              json({{"comparisonId", "c1"}, {"entryOffset", 0}, {"conflictOffset", 16}}));
    // Missing offsets are sent as 0, a missing id as null.
    EXPECT_EQ(comparison_page_params(json::object(), comparison_list(json::object(), true), 24),
              json({{"comparisonId", nullptr}, {"entryOffset", 24}, {"conflictOffset", 0}}));
}

TEST(ComparisonModel, ChoicesGoInChunksOfAHundredInAscendingKeyOrder) {
    std::map<std::string, std::string> choices;
    // Keys are inserted from high to low to show that the order comes from the map and not from
    // the insertion. The padding to three digits makes text order equal number order; without it
    // "k10" would sort before "k9".
    for (int i = 249; i >= 0; --i) {
        char key[8];
        std::snprintf(key, sizeof key, "k%03d", i);
        choices[key] = i % 2 ? "mine" : "theirs";
    }
    // Key 100 is even and held "theirs" until here. It is also the first key of the second chunk,
    // where the empty value is looked up again below.
    choices["k100"] = "";  // undecided choices travel too
    const std::vector<json> chunks = choice_chunks("c1", choices);
    // 250 choices make two full chunks and a rest of 50. This has to be an ASSERT, since the loop
    // indexes sizes by chunk and would read past its end if there were more than three.
    ASSERT_EQ(chunks.size(), 3u);
    const std::size_t sizes[] = {100, 100, 50};
    // Declared outside the loop so that the comparison also spans the border between two chunks.
    // The empty start value sorts before the first key.
    std::string last;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i]["comparisonId"], "c1");
        ASSERT_EQ(chunks[i]["choices"].size(), sizes[i]);
        for (const auto& [key, value] : chunks[i]["choices"].items()) {
            EXPECT_LT(last, key);  // every chunk continues where the one before ended
            last = key;
        }
    }
    EXPECT_EQ(chunks[0]["choices"].begin().key(), "k000");
    EXPECT_EQ(chunks[1]["choices"].begin().key(), "k100");
    EXPECT_EQ(chunks[1]["choices"]["k100"], "");
    EXPECT_EQ(chunks[2]["choices"].begin().key(), "k200");
    // No choices give no chunks, not one chunk with an empty object.
    EXPECT_TRUE(choice_chunks("c1", {}).empty());
    // The id is passed through as JSON of whatever type it has; an array arrives as the same
    // array.
    EXPECT_EQ(choice_chunks(json::array({1, 2}), {{"a", "mine"}})[0]["comparisonId"], json::array({1, 2}));
}

TEST(ComparisonModel, ResolveWithoutComparisonIdCarriesEveryChoice) {
    // The revision is renamed on the way: currentRevision 12 is sent as remoteRevision 12. The
    // null comparisonId is left out of the request altogether, and the choices travel in one
    // object instead of chunks.
    const json c = {{"comparisonId", nullptr}, {"pendingId", "op-4"}, {"currentRevision", 12}};
    EXPECT_EQ(resolve_params_without_id(c, {{"b", "theirs"}, {"a", "mine"}}),
              json({{"pendingId", "op-4"},
                    {"remoteRevision", 12},
                    {"choices", {{"a", "mine"}, {"b", "theirs"}}},
                    {"confirmed", true}}));
}

TEST(ComparisonModel, DecisionsAndWhoMayResolve) {
    // Only the exact words "mine" and "theirs" count as decided. The empty choice and the
    // capitalised "Mine" do not, which leaves 2 of 4.
    EXPECT_EQ(decided_count({{"a", "mine"}, {"b", "theirs"}, {"c", ""}, {"d", "Mine"}}), 2u);
    // Missing or wrongly typed members do not block: an empty object, a numeric role and a null
    // connection all pass. The reader role blocks, and a revoked connection does so even for an
    // admin.
    EXPECT_TRUE(can_resolve({{"role", "editor"}, {"connection", "conflict"}}));
    EXPECT_TRUE(can_resolve(json::object()));
    EXPECT_TRUE(can_resolve({{"role", 1}, {"connection", nullptr}}));
    EXPECT_FALSE(can_resolve({{"role", "reader"}}));
    EXPECT_FALSE(can_resolve({{"role", "admin"}, {"connection", "revoked"}}));
}

TEST(ComparisonModel, ReaderLabelAndSectionControls) {
    EXPECT_EQ(comparison_reader_label({{"collection", "servers"}, {"title", "db-01"}, {"field", "vnc.port"}}),
              "Server · db-01 · VNC-Port");
    // Without a field the last separator goes too, so the label does not end in a dangling dot.
    EXPECT_EQ(comparison_reader_label({{"collection", "notes"}, {"title", "Runbook"}}), "Eintrag · Runbook");
    // More text follows while nextOffset is below totalLength: 16384 of 40000 does, 40000 of 40000
    // is the end. An absent offset, one given as text, or null in place of the whole object count
    // as no next section and are not converted.
    EXPECT_TRUE(section_has_next({{"nextOffset", 16384}, {"totalLength", 40000}}));
    EXPECT_FALSE(section_has_next({{"nextOffset", 40000}, {"totalLength", 40000}}));
    EXPECT_FALSE(section_has_next({{"totalLength", 40000}}));
    EXPECT_FALSE(section_has_next({{"nextOffset", "16384"}, {"totalLength", 40000}}));
    EXPECT_FALSE(section_has_next(nullptr));
}

}  // namespace
}  // namespace trelvik
