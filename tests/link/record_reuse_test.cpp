#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/wire.hpp"

namespace trelvik::wire {
namespace {

using json = trelvik::Json;

json reuse_server(int i) {
    return {{"archived", false},
            {"host", "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200)},
            {"id", "srv-" + std::to_string(i)},
            {"name", "server " + std::to_string(i)},
            {"port", 22},
            {"purpose", "Dienst " + std::to_string(i)},
            {"tags", json::array({"a", i})}};
}

// A state reply as the backend writes it: members sorted, compact.
json reuse_reply() {
    json servers = json::array();
    for (int i = 0; i < 12; ++i) servers.push_back(reuse_server(i));
    json state = {{"context", {{"id", "local"}, {"revision", 3}}},
                  {"credentials", json::array({{{"id", "c1"}, {"label", "root"}}, {{"id", "c2"}, {"label", "ops"}}})},
                  {"keys", json::array()},
                  {"privateKeyIds", json::array({"k1", "k2"})},
                  {"servers", std::move(servers)},
                  {"settings", {{"theme", "dark"}}}};
    return {{"id", 4}, {"ok", true}, {"result", std::move(state)}};
}

std::string padded(const json& value) { return value.dump() + std::string(kLinePadding, ' '); }

// A parse of `text` with its texts kept beside the tree, as the App hands them back once
// the state is installed: without the line, its records known by their digests alone.
StateHandback parsed_with_texts(const std::string& text) {
    StateHandback out;
    auto texts = std::make_shared<RecordTexts>();
    RecordReuse reuse{nullptr, texts.get()};
    auto value = parse_padded_line(std::string_view(text.data(), text.size() - kLinePadding), reuse);
    EXPECT_TRUE(value.has_value());
    out.texts = std::move(texts);
    out.tree = std::move((*value)["result"]);
    return out;
}

// The texts kept beside a reparse, handed back the same way.
std::shared_ptr<RecordTexts> kept_texts(RecordTexts texts) {
    texts.line = {};
    return std::make_shared<RecordTexts>(std::move(texts));
}

struct Reparse {
    json value;
    std::size_t reused = 0;
    RecordTexts texts;
};

Reparse reparse(const std::string& text, StateHandback* previous) {
    Reparse out;
    RecordReuse reuse{previous, &out.texts};
    auto value = parse_padded_line(std::string_view(text.data(), text.size() - kLinePadding), reuse);
    EXPECT_TRUE(value.has_value());
    if (value) out.value = std::move(*value);
    out.reused = reuse.reused;
    return out;
}

// Same value and the same kind of number all the way down (1 and 1.0 compare equal).
bool same_kinds(const json& a, const json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!b.contains(it.key()) || !same_kinds(it.value(), b.at(it.key()))) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_kinds(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// Whatever changed between two replies, the reused parse builds what a fresh parse
// builds, and takes over every record whose text came again.
TEST(RecordReuse, BuildsWhatAFreshParseBuilds) {
    struct Case {
        const char* name;
        std::function<void(json& state)> change;
        // Of 14 records (12 servers, 2 credentials), at least this many are taken over.
        std::size_t reused;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](json&) {}, 14},
        {"one server changed", [](json& s) { s["servers"][5]["purpose"] = "Bearbeitet"; }, 13},
        {"first and last changed",
         [](json& s) {
             s["servers"][0]["port"] = 2222;
             s["servers"][11]["name"] = "zuletzt";
         },
         12},
        {"a server added at the end", [](json& s) { s["servers"].push_back(reuse_server(99)); }, 14},
        {"a server added in the middle",
         [](json& s) { s["servers"].insert(s["servers"].begin() + 4, reuse_server(98)); }, 14},
        {"a server removed", [](json& s) { s["servers"].erase(3); }, 13},
        {"three servers removed in a row",
         [](json& s) {
             auto& list = s["servers"];
             list.erase(list.begin() + 2, list.begin() + 5);
         },
         10},
        {"servers reordered",
         [](json& s) {
             auto& list = s["servers"].get_ref<json::array_t&>();
             std::reverse(list.begin(), list.end());
         },
         13},
        {"a server moved one place", [](json& s) { std::swap(s["servers"][2], s["servers"][3]); }, 13},
        {"a duplicate of a server", [](json& s) { s["servers"].push_back(s["servers"][0]); }, 14},
        {"a non-record member changed", [](json& s) { s["context"]["revision"] = 4; }, 14},
        {"settings replaced",
         [](json& s) {
             s["settings"] = {{"theme", "light"}};
         },
         14},
        {"a list became empty", [](json& s) { s["credentials"] = json::array(); }, 12},
        {"a list is gone", [](json& s) { s.erase("credentials"); }, 12},
        {"a list is no list", [](json& s) { s["servers"] = "none"; }, 2},
        {"a record moved to another list", [](json& s) { s["keys"].push_back(s["servers"][0]); }, 14},
        {"the same value, written otherwise", [](json& s) { s["servers"][1]["port"] = 22.0; }, 13},
        {"a record is no object", [](json& s) { s["servers"][6] = "srv-6"; }, 13},
    };
    const std::string before = padded(reuse_reply());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json next = reuse_reply();
        c.change(next["result"]);
        const std::string after = padded(next);
        const json want = json::parse(after);  // the library reader's value, number kinds and all
        StateHandback previous = parsed_with_texts(before);
        Reparse got = reparse(after, &previous);
        EXPECT_TRUE(same_kinds(got.value, want)) << got.value.dump();
        EXPECT_GE(got.reused, c.reused);
        // The new tree's texts describe it: a third reply reuses it in turn.
        StateHandback again{std::move(got.value["result"]), kept_texts(std::move(got.texts))};
        Reparse third = reparse(after, &again);
        EXPECT_TRUE(same_kinds(third.value, want));

        // With the texts alone, the records found there are places to fill: from the tree
        // the texts were read into, or from their own text when that tree is not at hand.
        for (const bool from_tree : {true, false}) {
            SCOPED_TRACE(from_tree ? "filled from the tree" : "filled from the text");
            StateHandback shown = parsed_with_texts(before);
            StateHandback texts_alone{nullptr, shown.texts};
            Reparse places = reparse(after, &texts_alone);
            places.texts.line.assign(after);
            EXPECT_EQ(places.texts.unfilled, places.reused);
            EXPECT_GE(places.reused, c.reused);
            json& result = places.value["result"];
            if (result.is_object()) {
                EXPECT_TRUE(fill_taken_records(result, places.texts, from_tree ? &shown.tree : nullptr,
                                               from_tree ? shown.texts.get() : nullptr));
            }
            EXPECT_EQ(places.texts.unfilled, 0u);
            EXPECT_TRUE(same_kinds(places.value, want)) << places.value.dump();
            // What the filled tree's texts say of it holds: a later reply reuses it.
            StateHandback filled{std::move(places.value["result"]), kept_texts(std::move(places.texts))};
            Reparse fourth = reparse(after, &filled);
            EXPECT_TRUE(same_kinds(fourth.value, want));
        }
    }
}

// Places are filled from the tree shown only when the texts they were found in are that
// tree's: otherwise that tree is left alone and each record is read from its own text.
TEST(RecordReuse, PlacesAreFilledFromTheShownTreeOnlyWhenItsTextsAreTheirs) {
    const std::string line = padded(reuse_reply());
    struct Case {
        const char* name;
        bool other_texts;
        std::function<void(StateHandback&)> spoil;
        bool taken_from_tree;
    };
    const std::vector<Case> cases = {
        {"the very tree", false, [](StateHandback&) {}, true},
        {"texts of another reading", true, [](StateHandback&) {}, false},
        {"an equal copy of the tree", false, [](StateHandback& h) { h.tree = json(h.tree); }, false},
        {"a record replaced", false, [](StateHandback& h) { h.tree["servers"][3] = reuse_server(3); }, false},
        {"a list replaced", false, [](StateHandback& h) { h.tree["servers"] = json(h.tree["servers"]); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateHandback shown = parsed_with_texts(line);
        StateHandback texts_alone{nullptr, shown.texts};
        Reparse places = reparse(line, &texts_alone);
        places.texts.line.assign(line);
        ASSERT_EQ(places.texts.unfilled, 14u);
        if (c.other_texts) shown.texts = parsed_with_texts(line).texts;
        c.spoil(shown);
        const void* shown_record = shown.tree["servers"][3].get_ptr<const json::object_t*>();
        EXPECT_TRUE(fill_taken_records(places.value["result"], places.texts, &shown.tree, shown.texts.get()));
        EXPECT_EQ(places.value, reuse_reply());
        EXPECT_EQ(places.value["result"]["servers"][3].get_ptr<const json::object_t*>() == shown_record,
                  c.taken_from_tree);
        EXPECT_EQ(shown.tree.is_object() && shown.tree["servers"][3].is_null(), c.taken_from_tree);
    }
}

// A list, or the whole result, written twice in one reply: the later value stands, and no
// record of the tree handed back is taken over twice.
TEST(RecordReuse, RepeatedMembersBuildWhatTheLibraryReaderBuilds) {
    const std::string before = R"({"ok":true,"result":{"s":[{"a":1}]}})" + std::string(kLinePadding, ' ');
    const std::vector<std::string> replies = {
        R"({"ok":true,"result":{"s":[{"a":1}],"s":[{"a":1}]}})",
        R"({"ok":true,"result":{"s":[{"a":1},{"a":1}],"s":[{"a":1}]}})",
        R"({"ok":true,"result":{"s":[{"a":1}],"s":[{"a":2}]}})",
        R"({"ok":true,"result":{"s":[{"a":1}],"s":5}})",
        R"({"ok":true,"result":{"s":[{"a":1}]},"result":{"s":[{"a":1}]}})",
        R"({"ok":true,"result":{"s":[{"a":1}]},"result":7})",
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply);
        const std::string after = reply + std::string(kLinePadding, ' ');
        const json want = json::parse(reply);
        StateHandback previous = parsed_with_texts(before);
        Reparse got = reparse(after, &previous);
        EXPECT_TRUE(same_kinds(got.value, want)) << got.value.dump();
        // Whatever texts it kept describe the tree built: the next reply reuses it safely.
        if (!got.value.contains("result")) continue;
        StateHandback again{std::move(got.value["result"]), kept_texts(std::move(got.texts))};
        Reparse third = reparse(before, &again);
        EXPECT_TRUE(same_kinds(third.value, json::parse(before))) << third.value.dump();
    }
}

// A tree that is not the one its texts were read into is never taken from, nor changed.
TEST(RecordReuse, TreeTheTextsDoNotDescribeIsLeftAlone) {
    const std::string line = padded(reuse_reply());
    struct Case {
        const char* name;
        std::function<void(StateHandback&)> spoil;
    };
    const std::vector<Case> cases = {
        {"an equal copy of the tree", [](StateHandback& h) { h.tree = json(h.tree); }},
        {"a record replaced", [](StateHandback& h) { h.tree["servers"][3] = reuse_server(3); }},
        {"a list replaced", [](StateHandback& h) { h.tree["servers"] = json(h.tree["servers"]); }},
        {"a record removed", [](StateHandback& h) { h.tree["servers"].erase(11); }},
        {"a list removed", [](StateHandback& h) { h.tree.erase("credentials"); }},
        {"another tree", [](StateHandback& h) { h.tree = reuse_reply()["result"]; }},
        {"texts of another parse", [&](StateHandback& h) { h.texts = parsed_with_texts(line).texts; }},
        {"no texts", [](StateHandback& h) { h.texts.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateHandback previous = parsed_with_texts(line);
        c.spoil(previous);
        const json kept = previous.tree;
        Reparse got = reparse(line, &previous);
        EXPECT_EQ(got.reused, 0u);
        EXPECT_EQ(got.value, reuse_reply());
        EXPECT_EQ(previous.tree, kept);
    }
}

// Records are matched by their exact bytes: a record whose text differs in any byte is
// read anew, however alike the two texts are.
TEST(RecordReuse, OnlyTheSameBytesAreReused) {
    auto line = [](const std::string& record) {
        return R"({"id":1,"ok":true,"result":{"servers":[)" + record + "]}}" + std::string(kLinePadding, ' ');
    };
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {R"({"id":"s1","n":1})", R"({"id":"s1","n":1.0})"},
        {R"({"id":"s1","n":"a"})", R"({"id":"s1","n":"\u0061"})"},
        {R"({"id":"s1","n":"ab"})", R"({"id":"s1","n":"ba"})"},
        {R"({"id":"s1","n":1})", R"({"id":"s1","n":2})"},
        {R"({"id":"s1","n":[1,2]})", R"({"id":"s1","n":[1, 2]})"},
        {R"({"a":1,"a":2})", R"({"a":2,"a":1})"},
    };
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(second);
        StateHandback previous = parsed_with_texts(line(first));
        const std::string next = line(second);
        Reparse got = reparse(next, &previous);
        EXPECT_EQ(got.reused, 0u);
        EXPECT_TRUE(same_kinds(got.value, json::parse(next)));
    }
}

// Lines the fast reader leaves to the library reader give no texts: nothing describes
// the library reader's tree.
TEST(RecordReuse, NoTextsForALineTheLibraryReaderRead) {
    const std::string line =
        R"({"id":1,"ok":true,"result":{"servers":[{"id":"s1","n":-0}]}})" + std::string(kLinePadding, ' ');
    StateHandback handback = parsed_with_texts(line);
    EXPECT_TRUE(handback.texts->lists.empty());
    EXPECT_EQ(handback.texts->root, nullptr);
}

}  // namespace
}  // namespace trelvik::wire
