/*
 * Checks the JSON dump of the access tree and when it goes to disk. One test fills a frame by hand
 * and compares the whole document; the other runs frames through a tree and looks at a temporary
 * folder to tell a written frame from a skipped one. Both call begin_frame before adding nodes, as
 * it raises the frame counter and clears the nodes and the focus.
 */
#include "platform/access_tree.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

namespace fs = std::filesystem;

TEST(AccessTree, JsonHasTheDumpFormat) {
    AccessTree tree;
    tree.begin_frame();
    tree.add({"unlock", "button", "Entsperren", "", false, std::nullopt, {10, 20, 120, 34}});
    // 1.5 has an exact binary form, so the float compares equal to the number parsed from the
    // text.
    tree.add({"remember", "checkbox", "Merken", "", true, true, {1.5f, 2, 3, 4}});
    tree.set_focus("unlock");
    EXPECT_EQ(tree.to_json(), trelvik::Json::parse(R"({
        "frame": 1, "focus": "unlock",
        "nodes": [
          {"id": "unlock", "role": "button", "label": "Entsperren", "value": "", "enabled": false,
           "checked": null, "rect": [10, 20, 120, 34], "reachable": true},
          {"id": "remember", "role": "checkbox", "label": "Merken", "value": "", "enabled": true,
           "checked": true, "rect": [1.5, 2, 3, 4], "reachable": true}]})"));
    tree.begin_frame();
    EXPECT_EQ(tree.to_json()["frame"], 2);
    EXPECT_TRUE(tree.to_json()["focus"].is_null());
    EXPECT_TRUE(tree.to_json()["nodes"].empty());
}

TEST(AccessTree, WrittenOnlyWhenAFrameChangedIt) {
    const test::TempDir temp;
    const fs::path& dir = temp.path();
    const auto path = dir / "access.json";
    AccessTree tree;
    auto frame = [&](const std::string& label) {
        tree.begin_frame();
        tree.add({"title", "heading", label, "", true, std::nullopt, {}});
        return tree.write_if_changed(path);
    };
    ASSERT_TRUE(frame("A"));
    ASSERT_TRUE(fs::exists(path));
    // With the file gone, a second write would show, because it would bring the file back.
    fs::remove(path);
    ASSERT_TRUE(frame("A"));  // unchanged: nothing written
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(frame("B"));
    std::ifstream in(path);
    const auto written = trelvik::Json::parse(in);
    EXPECT_EQ(written["nodes"][0]["label"], "B");
    // The skipped frame was counted too: A, A, B gives 3. A new frame number alone is therefore no
    // change.
    EXPECT_EQ(written["frame"], 3);
    // No temporary files are left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace trelvik
