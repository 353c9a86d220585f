// A whole App with one page of this folder on screen, headless, against the
// recording backend of the App tests.
#pragma once

#include <string>
#include <vector>

#include "../app/app_fixture.hpp"

namespace trelvik::testing {

class PageTest : public AppFixture {
protected:
    HeadlessGui gui;
    ScriptedFileDialogs chooser;

    // Unlocks a store holding `servers` (and the rest of `extra`), shows `page`
    // with `server_id` selected and draws two frames.
    void show(Page page, json servers, const std::string& server_id = "s1", json extra = json::object(),
              json context = {{"id", "local"}, {"revision", 7}}) {
        json state = sample_state(std::move(context));
        state["servers"] = std::move(servers);
        for (auto& [key, value] : extra.items()) state[key] = value;
        unlock(std::move(state));
        app->nav.open_for_server(server_id, page);
        frame();
        frame();
    }
    void frame() { gui.frame(*app); }
    // The open form is modal: it goes before the page takes clicks again.
    void close_form() {
        app->dialogs.close_form();
        frame();
    }
    void click(const std::string& role, const std::string& label) { gui.click_node(*app, role, label); }
    // Clicks the last node with this role and label (the server header above the
    // page has buttons of the same names).
    void click_last(const std::string& role, const std::string& label) {
        const AccessNode* target = nullptr;
        for (const AccessNode& node : access_tree().nodes())
            if (node.role == role && node.label == label) target = &node;
        ASSERT_TRUE(target) << role << " " << label;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(target->rect.x + target->rect.w / 2, target->rect.y + target->rect.h / 2);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        frame();
    }
    static bool shown(const std::string& role, const std::string& label) { return HeadlessGui::shown(role, label); }
    static bool enabled(const std::string& role, const std::string& label) {
        const AccessNode* node = HeadlessGui::node(role, label);
        return node && node->enabled;
    }
    static int count(const std::string& role, const std::string& label) {
        int n = 0;
        for (const AccessNode& node : access_tree().nodes()) n += node.role == role && node.label == label;
        return n;
    }
    // The texts of the nodes with this role, in drawing order.
    static std::vector<std::string> labels(const std::string& role) {
        std::vector<std::string> out;
        for (const AccessNode& node : access_tree().nodes())
            if (node.role == role) out.push_back(node.label);
        return out;
    }
    // The params of the requests of this method sent so far.
    std::vector<json> sent(const std::string& method) const {
        std::vector<json> out;
        for (const BackendRequest& request : log->sent)
            if (request.method == method) out.push_back(request.args);
        return out;
    }
};

}  // namespace trelvik::testing
