/*
 * Drives the copy button through headless ImGui frames and looks at two results: whether it
 * reports a click, and the node it leaves in the access tree. The fixture draws one frame per
 * call, finds the button by its spoken label and simulates a mouse click at the centre of its
 * rectangle.
 */
#include "vault/copy_button.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/access_tree.hpp"
#include "../support/headless_gui.hpp"

namespace trelvik {
namespace {

class CopyButton : public testing::HeadlessGuiTest {
protected:
    // One frame with the button inside a window; returns its result.
    bool frame(bool enabled, ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        access_tree().begin_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("page");
        const bool clicked = copy_button("Konto", "db-admin", enabled);
        ImGui::End();
        ImGui::Render();
        return clicked;
    }
    const AccessNode* node() const {
        for (const AccessNode& n : access_tree().nodes())
            if (n.label == "Konto von db-admin kopieren") return &n;
        return nullptr;
    }
    // Presses and releases the primary button over the widget; true when it reported a click.
    bool click(bool enabled) {
        // The first frame keeps the mouse outside the window and only lays the button out, since
        // its position is unknown until its node exists.
        frame(enabled, ImVec2(-1, -1), false);
        const AccessNode* n = node();
        if (!n) return false;
        const ImVec2 centre(n->rect.x + n->rect.w / 2, n->rect.y + n->rect.h / 2);
        // Hover, press and release are separate frames, and the results are combined, so it does
        // not matter which of them reports the click.
        bool clicked = frame(enabled, centre, false);
        clicked |= frame(enabled, centre, true);
        clicked |= frame(enabled, centre, false);
        return clicked;
    }
};

TEST_F(CopyButton, ReportsAClickWhenEnabled) {
    EXPECT_TRUE(click(true));
    ASSERT_NE(node(), nullptr);
    EXPECT_EQ(node()->role, "button");
    EXPECT_TRUE(node()->enabled);
}

TEST_F(CopyButton, DisabledNeverClicksButStillNamesWhatItCopies) {
    EXPECT_FALSE(click(false));
    ASSERT_NE(node(), nullptr);
    EXPECT_FALSE(node()->enabled);
}

}  // namespace
}  // namespace trelvik
