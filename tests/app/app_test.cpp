/*
 * Checks the App's start and end: the first request it sends, the theme it picks, and the backend
 * stopping with it. The fixture's App is used for the request and the shutdown, while the theme
 * test builds its own App for each case, because preferences are read from the data directory
 * during construction.
 */
#include <filesystem>

#include "app_fixture.hpp"
#include "model/preferences.hpp"

namespace trelvik::testing {
namespace {

namespace fs = std::filesystem;

class AppStart : public AppFixture {};

TEST_F(AppStart, AsksForStatusOnceAndKeepsItInFlightUntilAnswered) {
    ASSERT_EQ(log->sent.size(), 1u);
    const BackendRequest& first = log->sent.front();
    EXPECT_EQ(first.method, "status");
    EXPECT_EQ(first.args, json::object());
    EXPECT_EQ(first.route.generation, 0u);
    EXPECT_FALSE(first.route.request_id);
    EXPECT_TRUE(app->conn.in_flight.count("status"));
    EXPECT_FALSE(app->unlocked);
    EXPECT_EQ(app->nav.page(), Page::Home);

    // Even an answer that reports a locked store frees the method, so status can be asked again.
    push_ok("status", {{"workspace", {{"unlocked", false}}}});
    drain();
    EXPECT_TRUE(app->conn.in_flight.empty());
}

TEST_F(AppStart, ThemeAtStartFollowsTheSystemOnlyForTheSystemPreference) {
    struct Case {
        ThemeMode preference;
        bool system_dark;
        bool dark;
    };
    const Case cases[] = {
        {ThemeMode::System, false, false},
        {ThemeMode::System, true, true},
        {ThemeMode::Light, true, false},
        {ThemeMode::Dark, false, true},
    };
    const fs::path dir = fs::path(TRELVIK_BUILD_DIR) / "tests" / "app-start-theme";
    for (const Case& c : cases) {
        // Packs both inputs into one number, so each case has its own trace label.
        SCOPED_TRACE(static_cast<int>(c.preference) * 2 + c.system_dark);
        fs::remove_all(dir);
        // The result is true when saving failed, hence ASSERT_FALSE.
        ASSERT_FALSE(save_preferences(dir, Preferences{c.preference, Density::Comfortable, false}));
        AppServices services;
        services.data_dir = dir;
        services.clock = &clock;
        services.clipboard = &clipboard;
        // Stands in for the desktop setting. The light and dark cases give it the opposite value,
        // so following it by mistake would show.
        services.system_dark = [&c] { return c.system_dark; };
        const App started(std::move(services));
        EXPECT_EQ(started.look.theme(), c.preference);
        EXPECT_EQ(started.look.dark(), c.dark);
    }
    fs::remove_all(dir);
}

TEST_F(AppStart, ClosingTheWindowStopsTheBackend) {
    ASSERT_TRUE(log->alive);
    // Destroys the App. The log outlives the connection and can still tell that it ended.
    app.reset();
    EXPECT_FALSE(log->alive);
}

}  // namespace
}  // namespace trelvik::testing
