/*
 * Checks reading a document by pieces: the text is cut, the pieces are parsed, and the result must
 * equal the document the text came from. The same pieces then serve the record cache, which must
 * write the very bytes a cache built from the document alone writes. Cutting accepts only the
 * compact form of an object, and a text that was cut may still fail to parse.
 */
#include "backend/store/document_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "backend/store/record_cache.hpp"

namespace trelvik::backend {
namespace {

// Names hold quotes, backslashes and unpaired-looking brackets, and one revision key holds quotes
// too, so a cut that counted brackets inside strings would go wrong.
Json sample_document() {
    Json servers = Json::array();
    for (int i = 0; i < 1500; ++i)
        servers.push_back(Json{{"id", to_text("s" + std::to_string(i))},
                               {"name", to_text("a \"quoted\" name \\ with [brackets] {" + std::to_string(i) + "}")},
                               {"port", 22},
                               {"weight", 1.5},
                               {"tags", Json::array({"x", Json::object()})}});
    return Json{{"format", 1},
                {"revision", 7},
                {"servers", std::move(servers)},
                {"credentials", Json::array({Json{{"id", "c"}, {"secret", "geheim"}, {"serverId", "s1"}}})},
                {"revisions", Json{{"server:\"s1\"", 3}, {"a\\b", 2}}},
                {"privateKeys", Json::object()},
                {"hostPins", Json::array()},
                {"settings", Json{{"idleMinutes", 15}}}};
}

// The pieces must give the same document, and the same record texts, as the whole text.
TEST(DocumentText, PiecesGiveTheDocumentAndItsRecordTexts) {
    const Json doc = sample_document();
    const JsonText text = dump(doc);
    auto pieces = cut_document(text);
    ASSERT_TRUE(pieces);
    auto parsed = parse_pieces(*pieces);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, doc);

    RecordCache from_pieces, fresh;
    // The second argument hands over the pieces; they were cut from `text`, which stays alive and
    // unchanged throughout.
    from_pieces.build(*parsed, &*pieces);
    fresh.build(doc);
    JsonText a, b;
    from_pieces.write_document(a);
    fresh.write_document(b);
    EXPECT_EQ(a, text);
    EXPECT_EQ(b, text);
    EXPECT_EQ(from_pieces.text_size(), text.size());
    EXPECT_EQ(from_pieces.first_stale_member(doc), "");
}

// Texts of another form are not cut (their reader parses them whole); damaged ones that
// are cut do not parse.
TEST(DocumentText, OtherFormsAreNotCutAndDamageIsNoDocument) {
    // `cut` is whether the text is taken apart, `parses` whether its pieces then give a document.
    // A member named twice is cut but refused by the parse. In "x\\" the backslash is itself
    // escaped, so the next quote ends the string; in "x\"]" the quote is escaped, so the bracket
    // still belongs to the string.
    struct Case {
        const char* text;
        bool cut, parses;
    } cases[] = {
        {R"({"a":[1,2],"b":{"c":"d"}})", true, true},
        {R"({})", true, true},
        {R"({"a": [1,2]})", false, false},
        {R"([1,2])", false, false},
        {R"({"a":[1,2]})"
         " ",
         false, false},
        {R"({"a":"unterminated})", false, false},
        {R"({"a":[1,,2]})", true, false},
        {R"({"a":tru})", true, false},
        {R"({"a":1,"a":2})", true, false},
        {R"({"a":"x\\"})", true, true},
        {R"({"a":"x\"]"})", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto pieces = cut_document(c.text);
        EXPECT_EQ(pieces.has_value(), c.cut);
        if (pieces) {
            // Only a text that was cut has pieces to parse, so `parses` is not consulted for the
            // others.
            EXPECT_EQ(parse_pieces(*pieces).has_value(), c.parses);
        }
    }
}

}  // namespace
}  // namespace trelvik::backend
