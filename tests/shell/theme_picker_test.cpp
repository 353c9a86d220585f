/*
 * Drives the theme picker with simulated mouse clicks and checks the whole path of a pick: the
 * look in memory, the installed ImGui colours and the preferences saved on disk. Each test works
 * in its own freshly emptied folder, which the app uses as its data folder. draw() produces one
 * frame and applies a pick within it, and pick() strings several such frames together into a
 * click.
 */
#include "shell/theme_picker.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "../app/app_fixture.hpp"
#include "look/theme.hpp"
#include "shell/frame_update.hpp"

namespace trelvik::testing {
namespace {

class ThemePicker : public AppFixture {
protected:
    // Not called directly, but draw() and pick() need the ImGui context that comes with it.
    HeadlessGui gui;
    std::filesystem::path dir;

    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folders.
        dir = std::filesystem::path(TRELVIK_BUILD_DIR) / "tests" / ("theme-picker-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        AppFixture::SetUp();
        app->data_dir = dir;
        app->look.choose_theme(ThemeMode::System);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // As the window's frames do: the look is installed before anything is drawn, and
    // the picker sits in a panel that pushes its own fill (as the lock screen does).
    void draw() {
        // ImGui insists on a positive time step after its first frame.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        access_tree().begin_frame();
        install_look(app->look);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, current_palette().faint.vec4());
        ImGui::Begin("picker");
        // A copy: the picker writes the choice into it, and the app changes only when
        // theme_picker() reports a pick.
        Preferences chosen = app->look.preferences();
        if (theme_picker(chosen.theme)) app->change_appearance(chosen);
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::Render();
    }
    void pick(const std::string& label) {
        // The first frame supplies the rectangle to aim at. Hover, press and release then get a
        // frame each, because ImGui detects a click from the button's change between frames.
        draw();
        const AccessNode* target = nullptr;
        for (const AccessNode& n : access_tree().nodes())
            if (n.role == "radio" && n.label == label) target = &n;
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_TRUE(target) << label;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(target->rect.x + target->rect.w / 2, target->rect.y + target->rect.h / 2);
        draw();
        io.MouseDown[0] = true;
        draw();
        io.MouseDown[0] = false;
        draw();
        draw();  // shows the pick
    }
    std::string saved() const {
        std::ifstream in(dir / "preferences.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ThemePicker, APickedSchemeIsAppliedAtOnceAndSaved) {
    pick("Hell");
    EXPECT_EQ(app->look.theme(), ThemeMode::Light);
    EXPECT_FALSE(app->look.dark());
    EXPECT_FALSE(current_appearance().dark);
    EXPECT_EQ(load_preferences(dir).theme, ThemeMode::Light);
    EXPECT_TRUE(app->error_message.empty());

    bool checked_light = false;
    for (const AccessNode& n : access_tree().nodes())
        if (n.label == "Hell") checked_light = n.checked.value_or(false);
    EXPECT_TRUE(checked_light);

    pick("Dunkel");
    EXPECT_TRUE(app->look.dark());
    EXPECT_EQ(load_preferences(dir).theme, ThemeMode::Dark);
}

// Picked inside a panel with its own fill, the new scheme's window colour must not be
// put back to the old one when the panel's fill is popped.
TEST_F(ThemePicker, EveryWindowTakesThePickedSchemesColour) {
    app->look.choose_theme(ThemeMode::Dark);
    // Both the chosen and the system theme are dark, so a light window colour can come only from
    // the pick.
    app->services.system_dark = [] { return true; };
    draw();
    pick("Hell");
    draw();
    const ImVec4 window = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    const ImVec4 light = theme_palette(false).panel.vec4();
    EXPECT_FLOAT_EQ(window.x, light.x);
    EXPECT_FLOAT_EQ(window.y, light.y);
    EXPECT_FLOAT_EQ(window.z, light.z);
}

TEST_F(ThemePicker, SystemFollowsTheSystemThemeAndUnknownMeansDark) {
    app->look.choose_theme(ThemeMode::Dark);
    app->services.system_dark = [] { return false; };
    pick("System");
    EXPECT_EQ(app->look.theme(), ThemeMode::System);
    EXPECT_FALSE(app->look.dark());
    // Light beforehand, so that dark() turning true shows the effect of the missing system query.
    app->look.choose_theme(ThemeMode::Light);
    app->services.system_dark = nullptr;
    pick("System");
    EXPECT_TRUE(app->look.dark());
}

TEST_F(ThemePicker, AFailedSaveKeepsTheNewLookAndSaysWhy) {
    app->data_dir = dir / "a-file";
    // The temporary stream closes at the end of the statement, leaving a plain file where a folder
    // is expected, so nothing can be saved beneath it.
    std::ofstream(app->data_dir) << "not a folder";
    pick("Hell");
    EXPECT_FALSE(app->look.dark());
    // rfind with position 0 tests for a prefix; the size check below then demands a reason after
    // it.
    EXPECT_EQ(app->error_message.rfind("Anzeigeeinstellungen konnten nicht gespeichert werden: ", 0), 0u)
        << app->error_message;
    EXPECT_GT(app->error_message.size(), std::string("Anzeigeeinstellungen konnten nicht gespeichert werden: ").size());
}

TEST_F(ThemePicker, DrawingWithoutAPickChangesNothing) {
    draw();
    draw();
    // SetUp emptied the folder, so a file here would mean that drawing alone had triggered a save.
    EXPECT_FALSE(std::filesystem::exists(dir / "preferences.json"));
    EXPECT_EQ(app->look.theme(), ThemeMode::System);
}

}  // namespace
}  // namespace trelvik::testing
