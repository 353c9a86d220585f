/*
 * Gathers the widgets of a frame in drawing order and writes them out as JSON when they differ
 * from the last written state. A frame runs from begin_frame through the widgets' own calls to
 * access_node and set_focus, and write_if_changed belongs after the drawing.
 */
#include "platform/access_tree.hpp"

#include "lib/files/atomic_file.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

// The written copies are left alone, since changed() compares the new frame with them.
void AccessTree::begin_frame() {
    ++frame_;
    nodes_.clear();
    focus_.reset();
}

void AccessTree::add(AccessNode node) { nodes_.push_back(std::move(node)); }

void AccessTree::set_focus(std::optional<std::string> id) { focus_ = std::move(id); }

// The frame number is not compared, so a still window is not rewritten although the count goes on.
// Before the first successful write the answer is true, even for an empty list.
bool AccessTree::changed() const { return !written_once_ || nodes_ != written_nodes_ || focus_ != written_focus_; }

trelvik::Json AccessTree::to_json() const {
    trelvik::Json nodes = trelvik::Json::array();
    // `checked` becomes null for widgets without such a state, which keeps them apart from
    // unchecked ones.
    for (const auto& n : nodes_) {
        nodes.push_back({{"id", n.id},
                         {"role", n.role},
                         {"label", n.label},
                         {"value", n.value},
                         {"enabled", n.enabled},
                         {"checked", n.checked ? trelvik::Json(*n.checked) : trelvik::Json(nullptr)},
                         {"rect", {n.rect.x, n.rect.y, n.rect.w, n.rect.h}},
                         {"reachable", n.reachable}});
    }
    return {{"frame", frame_},
            {"focus", focus_ ? trelvik::Json(*focus_) : trelvik::Json(nullptr)},
            {"nodes", std::move(nodes)}};
}

bool AccessTree::write_if_changed(const std::filesystem::path& path) {
    if (!changed()) return true;
    // Labels come from backend records and may not be valid UTF-8; replace rather
    // than fail, the dump is for reading only.
    const auto text = to_json().dump(-1, ' ', false, trelvik::Json::error_handler_t::replace);
    // An error leaves the written copies as they were, so the next call still sees a change and
    // tries again.
    if (files::replace_file_atomically(path, text)) return false;
    written_nodes_ = nodes_;
    written_focus_ = focus_;
    written_once_ = true;
    return true;
}

AccessTree& access_tree() {
    // Beside the toolkit's one context: the widgets of every layer add to both as they draw.
    static AccessTree tree;
    return tree;
}

void access_node(std::string id, std::string role, std::string label, std::string value, bool enabled,
                 std::optional<bool> checked, AccessRect rect) {
    // Whether the window has settled is asked at this moment, so the call must come while the
    // widget's own window is the current one.
    access_tree().add(AccessNode{std::move(id), std::move(role), std::move(label), std::move(value), enabled, checked,
                                 rect, current_window_settled()});
}

}  // namespace trelvik
