/*
 * Checks how a write based on an outdated view is recognised. The first test reads the stamp, a
 * context and a base revision, out of request arguments; the second compares such a base with the
 * revision noted for a single record. Both run a table of cases without a store or a process.
 */
#include "backend/store/write_stamp.hpp"

#include <gtest/gtest.h>

#include "backend/store/document.hpp"

namespace trelvik::backend {
namespace {

TEST(WriteStamp, ReadsContextAndBaseRevision) {
    struct Case {
        Json args;
        bool ok;
        // Empty for the accepted cases: find("") matches at 0, so the error text is checked only
        // where a part is given.
        std::string error_part;
    } cases[] = {
        {Json{{"contextId", "local"}, {"baseRevision", 3}}, true, ""},
        {Json{{"contextId", "local"}, {"baseRevision", 0u}}, true, ""},
        {Json{{"contextId", "team-1"}, {"baseRevision", 3}}, false, "anderen Arbeitsbereich"},
        {Json{{"baseRevision", 3}}, false, "contextId"},
        {Json{{"contextId", "local"}}, false, "baseRevision"},
        {Json{{"contextId", "local"}, {"baseRevision", -1}}, false, "baseRevision"},
        {Json{{"contextId", "local"}, {"baseRevision", 1.5}}, false, "baseRevision"},
        {Json{{"contextId", "local"}, {"baseRevision", "3"}}, false, "baseRevision"},
    };
    for (const auto& c : cases) {
        auto r = read_write_stamp(c.args, "local");
        EXPECT_EQ(r.stamp.has_value(), c.ok) << c.args.dump();
        EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
    }
}

TEST(WriteStamp, OnlyALaterChangeOfTheSameRecordIsStale) {
    Json doc = new_document();
    // The document stands at 10, later than most bases below, yet that alone makes no record
    // stale: only the record's own revision counts, so "b" at 3 is unchanged for a form opened at
    // 5.
    doc["revision"] = 10;
    set_record_revision(doc, "server:\"a\"", 7);
    set_record_revision(doc, "server:\"b\"", 3);
    struct Case {
        std::string key;
        std::int64_t base;
        bool stale;
    } cases[] = {
        {"server:\"a\"", 5, true},    // a changed at 7, after the form opened at 5
        {"server:\"a\"", 7, false},   // the form saw that change
        {"server:\"b\"", 5, false},   // b last changed before
        {"server:\"c\"", 0, false},   // never changed
        {"server:\"a\"", 10, false},  // current
    };
    for (const auto& c : cases)
        EXPECT_EQ(record_changed_since(doc, c.key, WriteStamp{c.base}), c.stale) << c.key << " " << c.base;
}

}  // namespace
}  // namespace trelvik::backend
