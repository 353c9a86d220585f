// The named writes: each names exactly what it changed, so that the record texts renewed
// from the names equal a fresh serialisation; a member written in a form it does not
// have is the caller's slip.
#include "backend/store/document_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "backend/store/document.hpp"
#include "backend/store/store.hpp"

namespace trelvik::backend {
namespace {

// No caller reaches the store's document for writing but through its named writes.
static_assert(std::is_same_v<decltype(std::declval<Store&>().doc()), const Json&>);

// Three servers give a changed or dropped record neighbours that must stay as they were, and the
// private key gives the map calls something to drop.
Json writer_sample() {
    Json doc = new_document();
    for (const char* id : {"a", "b", "c"}) doc["servers"].push_back(Json{{"id", id}, {"name", id}});
    doc["privateKeys"]["k1"] = "PEM";
    return doc;
}

TEST(DocumentWriter, EachCallNamesWhatItChangedAndTheTextsFollow) {
    // `named` is the exact set of names expected after `write`; a name too many fails just as a
    // missing one does.
    struct Case {
        const char* what;
        std::function<void(DocumentWriter&)> write;
        DocChange named;
    };
    using Records = std::set<std::pair<std::string, std::string>>;
    // The form of the name follows the kind of change. A list record changed in place is named by
    // list and cache key, but adding or dropping one names the whole list. A map member is named
    // by its plain key, for a put and a drop alike. A section is named whole even when one member
    // of it is set.
    const Case cases[] = {
        {"a record changed in place", [](DocumentWriter& w) { (*w.change_record("servers", "b"))["name"] = "neu"; },
         DocChange{.records = Records{{"servers", record_cache_key("b")}}}},
        {"records picked",
         [](DocumentWriter& w) {
             // Of a, b and c the condition picks a and c, so those two are named and b is not.
             for (Json* s : w.change_where("servers", [](const Json& s) { return s.at("id") != "b"; }))
                 (*s)["archived"] = true;
         },
         DocChange{.records = Records{{"servers", record_cache_key("a")}, {"servers", record_cache_key("c")}}}},
        {"a record added",
         [](DocumentWriter& w) {
             w.add("servers", Json{{"id", "d"}});
         },
         DocChange{.lists = {"servers"}}},
        {"a record dropped", [](DocumentWriter& w) { w.drop("servers", Json("a")); }, DocChange{.lists = {"servers"}}},
        {"a map member put", [](DocumentWriter& w) { w.put("privateKeys", "k2", "PEM2"); },
         DocChange{.records = Records{{"privateKeys", "k2"}}}},
        {"a map member dropped", [](DocumentWriter& w) { w.drop("privateKeys", JsonText("k1")); },
         DocChange{.records = Records{{"privateKeys", "k1"}}}},
        {"a section replaced",
         [](DocumentWriter& w) {
             w.replace_section("settings", Json{{"idleMinutes", 5}});
         },
         DocChange{.sections = {"settings"}}},
        {"a member of a section set", [](DocumentWriter& w) { w.set_in_section("settings", "lastBackupAt", "heute"); },
         DocChange{.sections = {"settings"}}},
        {"a whole rewrite",
         [](DocumentWriter& w) { w.rewrite_whole(DocumentWriter::WholeRewrite::PackageImport)["servers"].clear(); },
         DocChange{.everything = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json doc = writer_sample();
        RecordCache cache;
        // Built before the write, so the cache holds the old texts. The update gets only the
        // names, and a change left unnamed would leave an old text behind for the check at the end
        // to find.
        cache.build(doc);
        DocChange named;
        IdIndex ids;
        DocumentWriter writer(doc, named, ids);
        c.write(writer);
        EXPECT_EQ(named.everything, c.named.everything);
        EXPECT_EQ(named.lists, c.named.lists);
        EXPECT_EQ(named.records, c.named.records);
        EXPECT_EQ(named.sections, c.named.sections);
        JsonText ops;
        // A whole rewrite gives no single names to renew from, so there the cache is built anew
        // from the document.
        if (!named.everything) ASSERT_TRUE(cache.update(doc, named, ops));
        else cache.build(doc);
        EXPECT_EQ(cache.first_stale_member(doc), "");
    }
}

TEST(DocumentWriter, AMissingRecordIsNotNamedAndAMemberOfTheWrongFormIsRefused) {
    Json doc = writer_sample();
    const Json before = doc;
    DocChange named;
    IdIndex ids;
    DocumentWriter writer(doc, named, ids);
    // An id that is not in the list gives a null pointer, not an exception, and a caller has to
    // test for it before writing through the result.
    EXPECT_EQ(writer.change_record("servers", "fehlt"), nullptr);
    EXPECT_EQ(writer.find("servers", "fehlt"), nullptr);
    // The refusals in turn: a section is no list to add to, a list record needs an id, a list
    // takes neither a put by key nor a member set as in a section, and a name the table does not
    // know cannot be replaced.
    EXPECT_THROW(writer.add("settings", Json{{"id", "x"}}), std::logic_error);
    EXPECT_THROW(writer.add("servers", Json{{"name", "ohne id"}}), std::logic_error);
    EXPECT_THROW(writer.put("servers", "x", 1), std::logic_error);
    EXPECT_THROW(writer.set_in_section("servers", "x", 1), std::logic_error);
    EXPECT_THROW(writer.replace_section("unbekannt", Json::object()), std::logic_error);
    // After two misses and five refusals nothing is named and the document is unchanged, so a
    // refused call must throw before it touches either.
    EXPECT_TRUE(named.empty());
    EXPECT_EQ(doc, before);
}

}  // namespace
}  // namespace trelvik::backend
