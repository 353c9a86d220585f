// The App fixture with a headless toolkit for the dialog tests: frames, clicks
// on labelled widgets found in the access tree, typing and key presses.
#pragma once

#include <chrono>
#include <string>

#include <GLFW/glfw3.h>

#include "../app/app_fixture.hpp"

namespace trelvik::testing {

class DialogFixture : public AppFixture {
protected:
    HeadlessGui gui{ImVec2(1280, 860)};

    void SetUp() override {
        AppFixture::SetUp();
        unlock();
        quiet_status();
    }
    // No status poll falls into the requests a test looks at.
    void quiet_status() { app->conn.last_status_at = clock.now() + std::chrono::hours(1); }

    void frame() { gui.frame(*app); }
    // A modal opened in one frame shows from the next; its height (and so its
    // centred place) settles in the frame after.
    void show() {
        frame();
        frame();
        frame();
    }

    // The last such widget drawn: dialogs draw after the panels behind them.
    static const AccessNode* find(const std::string& role, const std::string& label) {
        const AccessNode* found = nullptr;
        for (const AccessNode& node : access_tree().nodes())
            if (node.role == role && node.label == label) found = &node;
        return found;
    }
    static bool shown(const std::string& role, const std::string& label) { return find(role, label) != nullptr; }

    void press_at(const AccessNode& node) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(node.rect.x + node.rect.w / 2, node.rect.y + node.rect.h / 2);
        frame();  // hover
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        frame();  // what the click asked for shows
    }
    // Clicks the widget; fails the test when it is not on screen.
    void click(const std::string& role, const std::string& label) {
        show();  // the layout settles after the last change
        const AccessNode* node = find(role, label);
        if (!node) {
            ADD_FAILURE() << "no " << role << " " << label;
            return;
        }
        const AccessNode copy = *node;
        press_at(copy);
    }
    // Clicks into the text field and types the text.
    void type(const std::string& role, const std::string& label, const std::string& text) {
        click(role, label);
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frame();
    }
    void press_key(int key, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeysDown[key] = true;
        frame();
        io.KeysDown[key] = false;
        io.KeyCtrl = false;
        frame();
    }
    const BackendRequest* sent(const std::string& method) const {
        for (const BackendRequest& request : log->sent)
            if (request.method == method) return &request;
        return nullptr;
    }
    int count_sent(const std::string& method) const {
        int n = 0;
        for (const BackendRequest& request : log->sent) n += request.method == method;
        return n;
    }
};

}  // namespace trelvik::testing
