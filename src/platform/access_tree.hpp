// What a screen reader would be told about the window: every labelled widget of
// the frame with its role, state and place. Widgets record themselves while they
// draw; after the frame the tree can be written out as JSON (TRELVIK_ACCESS_DUMP),
// which is how the window tests find and check what is on screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

struct AccessRect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const AccessRect&) const = default;
};

struct AccessNode {
    std::string id;
    std::string role;  // lower-case word: button, link, text, heading, textbox, ...
    std::string label;
    std::string value;  // never a secret: password fields record an empty value
    bool enabled = true;
    std::optional<bool> checked;
    AccessRect rect;
    // False while its window is only appearing: the pointer cannot reach it yet.
    bool reachable = true;
    bool operator==(const AccessNode&) const = default;
};

class AccessTree {
public:
    // Starts a new frame's list; the previous frame's stays for comparison.
    void begin_frame();
    void add(AccessNode node);
    void set_focus(std::optional<std::string> id);

    // True when this frame's nodes or focus differ from the last written frame.
    bool changed() const;
    trelvik::Json to_json() const;
    // Writes the tree to `path` through a temporary file and a rename, when it
    // changed since the last write. Returns false on an I/O error.
    bool write_if_changed(const std::filesystem::path& path);

    const std::vector<AccessNode>& nodes() const { return nodes_; }
    std::uint64_t frame() const { return frame_; }

private:
    std::uint64_t frame_ = 0;
    std::vector<AccessNode> nodes_;
    std::optional<std::string> focus_;
    std::vector<AccessNode> written_nodes_;
    std::optional<std::string> written_focus_;
    bool written_once_ = false;
};

// The process-wide tree of the UI thread.
AccessTree& access_tree();

// Records one widget in the process-wide tree. Cheap enough to call for every
// widget every frame.
void access_node(std::string id, std::string role, std::string label, std::string value = {}, bool enabled = true,
                 std::optional<bool> checked = std::nullopt, AccessRect rect = {});

}  // namespace trelvik
