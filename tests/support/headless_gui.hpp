// A toolkit context with no window behind it, for tests that draw widgets. The
// font atlas is built up front because the toolkit refuses to start a frame
// without it, and no settings file is read or written so that a test run leaves
// nothing behind in the working folder.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/access_tree.hpp"

namespace trelvik::testing {

// The current toolkit context while it lives, with a display of `display` points.
class HeadlessContext {
public:
    explicit HeadlessContext(ImVec2 display) : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessContext() { ImGui::DestroyContext(context_); }
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

private:
    ImGuiContext* context_;
};

// The first node of the last frame with this role and label, or null.
inline const AccessNode* find_node(const std::string& role, const std::string& label) {
    for (const AccessNode& node : access_tree().nodes())
        if (node.role == role && node.label == label) return &node;
    return nullptr;
}

class HeadlessGuiTest : public ::testing::Test {
protected:
    explicit HeadlessGuiTest(ImVec2 display = ImVec2(800, 600)) : display_(display) {}

    void SetUp() override { context_.emplace(display_); }
    void TearDown() override { context_.reset(); }

    // One frame with `body` inside an undecorated window of `size` at the top-left
    // corner, the access tree starting afresh.
    template <class F>
    static void frame_in_window(const char* name, ImVec2 size, F&& body) {
        access_tree().begin_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }

    static const AccessNode* find_node(const std::string& role, const std::string& label) {
        return ::trelvik::testing::find_node(role, label);
    }

private:
    ImVec2 display_;
    std::optional<HeadlessContext> context_;
};

}  // namespace trelvik::testing
