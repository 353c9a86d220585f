/*
 * Covers a server's notes: the shortened preview, the choice of the newest note, the filtered and
 * sorted list, and small texts such as attachment sizes. DocumentationView holds what the user has
 * set, namely searches, filters and the expanded note, for one server at a time. filtered_notes
 * reads that view together with the notes array and returns pointers to the notes to show. The
 * view has to be synced to a server first, since a change of server resets its searches and
 * filters.
 */
#include "model/notes.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// A note without an id shows up as "?" in a failed comparison.
std::vector<std::string> ids(const std::vector<const json*>& notes) {
    std::vector<std::string> out;
    for (const json* note : notes) out.push_back(note->value("id", "?"));
    return out;
}

// The count is in units, not bytes: 300 times "ä" is 600 bytes.
std::string repeat(std::string_view unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

TEST(NotePreview, StopsAtThreeHundredCharactersOrTheThirdLineBreak) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t expected_bytes;
    };
    // The limit counts characters while the expected size counts bytes, so 302 euro signs of three
    // bytes each are cut to 300, or 900 bytes. The third line break itself is left out: in
    // "a\nb\n\n" it is the fifth byte, which leaves 4.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"exactly 300", repeat("a", 300), 300},
        {"301 cut to 300", repeat("a", 301), 300},
        {"300 two-byte characters are whole", repeat("ä", 300), 600},
        {"301 two-byte characters end on a boundary", repeat("ä", 301), 600},
        {"four lines keep three", "a\nb\nc\nd", 5},
        {"three lines stay whole", "a\nb\nc", 5},
        {"trailing third break is cut", "a\nb\n\n", 4},
        {"three-byte characters", repeat("€", 302), 900},
    };
    for (const Case& c : cases) {
        const std::string_view preview = note_preview(c.text);
        EXPECT_EQ(preview.size(), c.expected_bytes) << c.name;
        // The preview must be an unchanged prefix of the text, with no ellipsis added.
        EXPECT_EQ(preview, std::string_view(c.text).substr(0, c.expected_bytes)) << c.name;
    }
}

TEST(NewestNote, GreatestDateWinsAndTheLaterOfEqualDates) {
    struct Case {
        const char* name;
        json notes;
        const char* expected;  // null: none
    };
    // Dates are compared before position, and on a tie the note stored later wins. Archived notes
    // drop out first, but only those with the value true: "b" with the text "true" still competes
    // and wins with 2021.
    const std::vector<Case> cases = {
        {"no notes member", nullptr, nullptr},
        {"equal dates: the second",
         json::array({{{"id", "a"}, {"date", "2024-05-01"}}, {{"id", "b"}, {"date", "2024-05-01"}}}), "b"},
        {"second archived: the first",
         json::array(
             {{{"id", "a"}, {"date", "2024-05-01"}}, {{"id", "b"}, {"date", "2024-05-01"}, {"archived", true}}}),
         "a"},
        {"all archived", json::array({{{"id", "a"}, {"archived", true}}, {{"id", "b"}, {"archived", true}}}), nullptr},
        {"greater date stored first",
         json::array({{{"id", "a"}, {"date", "2025-01-01"}}, {{"id", "b"}, {"date", "2024-12-31"}}}), "a"},
        {"archived as text or number counts as not archived",
         json::array({{{"id", "a"}, {"date", "2020-01-01"}},
                      {{"id", "b"}, {"date", "2021-01-01"}, {"archived", "true"}},
                      {{"id", "c"}, {"date", "2019-01-01"}, {"archived", 1}}}),
         "b"},
    };
    for (const Case& c : cases) {
        json server = {{"id", "s1"}};
        // Null in the table stands for a server record that has no notes member at all.
        if (!c.notes.is_null()) server["notes"] = c.notes;
        const json* newest = newest_note(server);
        if (!c.expected) {
            EXPECT_EQ(newest, nullptr) << c.name;
        } else {
            // Ends the test here on a null pointer, since the next line dereferences it.
            ASSERT_NE(newest, nullptr) << c.name;
            EXPECT_EQ((*newest)["id"], c.expected) << c.name;
        }
    }
}

// GoogleTest builds a new fixture object for each test, so changes to the view in one test do not
// reach the next.
class FilteredNotes : public ::testing::Test {
protected:
    // The stored order matters because it breaks ties: "n1" and "n6" share a date, "n4" and "n5"
    // have none. "n3" is the only note that counts as archived; "n6" merely holds the text "true".
    json notes = json::array({
        {{"id", "n1"}, {"title", "MUELLER-Server"}, {"text", "Neustart"}, {"date", "2024-05-02"}},
        {{"id", "n2"},
         {"title", "Backup"},
         {"text", "Plan"},
         {"date", "2024-05-10"},
         {"attachments", json::array({{{"id", "a1"}, {"name", "mueller.pdf"}}})}},
        {{"id", "n3"}, {"title", "Altlast"}, {"text", "Plan alt"}, {"date", "2023-01-01"}, {"archived", true}},
        {{"id", "n4"}, {"title", "ohne Datum"}, {"text", "Plan"}},
        {{"id", "n5"}, {"title", "auch ohne Datum"}, {"text", "x"}, {"attachments", json::array()}},
        {{"id", "n6"}, {"title", "gleich"}, {"date", "2024-05-02"}, {"archived", "true"}},
    });
    DocumentationView view;
};

// "n3" is missing from the result because a new view hides archived notes.
TEST_F(FilteredNotes, OrdersByDateNewestFirstThenLaterStoredFirst) {
    // n6 and n1 share a date: n6 was stored later. Undated notes go last, later stored first.
    EXPECT_EQ(ids(filtered_notes(view, notes)), (std::vector<std::string>{"n2", "n6", "n1", "n5", "n4"}));
}

TEST_F(FilteredNotes, SearchAndFilters) {
    struct Case {
        const char* name;
        std::string query;
        bool archive;
        bool attachments;
        std::vector<std::string> expected;
    };
    // A query is split into words that must all occur, in any order and in any searched part:
    // "plan backup" finds "n2" by its text and its title. "Müller" matches "MUELLER-Server" in one
    // title and "mueller.pdf" among the attachments of another note. The result order stays by
    // date whatever the query.
    const std::vector<Case> cases = {
        {"umlaut query finds title and attachment name", "Müller", false, false, {"n2", "n1"}},
        {"date prefix", "2024-05", false, false, {"n2", "n6", "n1"}},
        {"two words need both", "plan backup", false, false, {"n2"}},
        {"archived hidden even when it matches", "altlast", false, false, {}},
        {"archive shown", "altlast", true, false, {"n3"}},
        {"only notes with attachments; an empty array is none", "", false, true, {"n2"}},
        {"blank query keeps all", "   ", false, false, {"n2", "n6", "n1", "n5", "n4"}},
    };
    for (const Case& c : cases) {
        // The view is reused between cases, so all three settings are written on each pass and
        // nothing carries over.
        view.note_search = c.query;
        view.show_archive = c.archive;
        view.with_attachments = c.attachments;
        EXPECT_EQ(ids(filtered_notes(view, notes)), c.expected) << c.name;
    }
}

// The searched parts are joined into one text, and these cases pin where the blanks fall.
TEST(NoteSearch, MissingMembersAddNothingButEachAttachmentAddsABlank) {
    // A token containing a blank makes the separators visible: it matches only if exactly one
    // blank lies between "a" and "b".
    const std::vector<std::string> tokens = {"a b"};
    // Title "a" and attachment "b": the search text is "a b".
    EXPECT_TRUE(note_matches_search(tokens, {{"title", "a"}, {"attachments", json::array({{{"name", "b"}}})}}));
    // Title "a", a nameless attachment, then "b": "a  b" holds no "a b".
    EXPECT_FALSE(
        note_matches_search(tokens, {{"title", "a"}, {"attachments", json::array({{{"size", 1}}, {{"name", "b"}}})}}));
    // A missing text between title and date adds no blank: "a b".
    EXPECT_TRUE(note_matches_search(tokens, {{"title", "a"}, {"text", 5}, {"date", "b"}}));
}

// sync_server may be called repeatedly: it keeps everything while the server id stays the same and
// resets the view when it changes. open_note also switches the server and then sets the filters
// itself.
TEST(DocumentationViewState, FollowsOneServerAndOpensNotes) {
    const json a = {{"id", "A"}};
    const json b = {{"id", "B"}};
    DocumentationView view;
    view.sync_server(a);
    view.note_search = "x";
    view.repository_search = "y";
    view.show_archive = true;
    view.sync_server(a);  // another tab of the same server keeps everything
    EXPECT_EQ(view.note_search, "x");
    EXPECT_EQ(view.repository_search, "y");
    view.sync_server(b);
    EXPECT_EQ(view.server_id, "B");
    EXPECT_TRUE(view.note_search.empty());
    EXPECT_TRUE(view.repository_search.empty());
    EXPECT_FALSE(view.show_archive);

    view.with_attachments = true;
    view.note_search = "q";
    const json note = {{"id", "n1"}, {"archived", true}};
    // Opening a note clears the search and the attachment filter, either of which could hide it
    // from the list.
    view.open_note(b, &note);
    EXPECT_EQ(view.expanded_note, "n1");
    EXPECT_FALSE(view.show_archive);
    EXPECT_FALSE(view.with_attachments);
    EXPECT_TRUE(view.note_search.empty());
    // Opened this way, the archived note given is not listed.
    EXPECT_TRUE(filtered_notes(view, json::array({note})).empty());

    // Without a note nothing is expanded, and the archive is switched on instead.
    view.open_note(a, nullptr);
    EXPECT_EQ(view.server_id, "A");
    EXPECT_FALSE(view.expanded_note.has_value());
    EXPECT_TRUE(view.show_archive);

    // A server id that is not a text never counts as the one followed.
    view.sync_server({{"id", 7}});
    // The number 7 is not taken over as an id; the view is left with an empty one.
    EXPECT_EQ(view.server_id, "");
}

TEST(AttachmentSize, BytesBelowOneKibAndWholeKibRoundedUp) {
    // Whole units are rounded up, so 1025 bytes need a second KiB. The parsed 4096 is an unsigned
    // number and the literals are signed; both are accepted. Negative, fractional, text and null
    // sizes give an empty text, not "0 B".
    const std::vector<std::pair<json, std::string>> cases = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KiB"}, {1025, "2 KiB"}, {json::parse("4096"), "4 KiB"},
        {-1, ""},   {1.5, ""},        {"12", ""},      {nullptr, ""},
    };
    for (const auto& [size, expected] : cases) EXPECT_EQ(attachment_size_text({{"size", size}}), expected) << size;
    EXPECT_EQ(attachment_size_text(json::object()), "");
}

TEST(EveryNoteArchived, OnlyTrueCounts) {
    EXPECT_TRUE(every_note_archived(json::array({{{"archived", true}}, {{"archived", true}}})));
    EXPECT_FALSE(every_note_archived(json::array({{{"archived", true}}, {{"archived", "true"}}})));
    // An empty list gives false, unlike a plain check over all elements, which would hold for no
    // notes.
    EXPECT_FALSE(every_note_archived(json::array()));
}

}  // namespace
}  // namespace trelvik
