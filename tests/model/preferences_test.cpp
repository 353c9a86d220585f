/*
 * Runs load_preferences and save_preferences against real files in a temporary folder. Loading
 * takes preferences.json first, turns to the one-word file appearance when the JSON is absent or
 * rejected, and ends at the defaults. Saving is judged from outside, by the exact bytes, the file
 * mode, the names left in the folder and what a later load returns. The theme test at the end
 * needs no files.
 */
#include "model/preferences.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <random>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

namespace fs = std::filesystem;

class PreferencesFile : public ::testing::Test {
protected:
    // A test may take the write right away; it comes back so the folder can go.
    void TearDown() override {
        // The error_code form keeps a failed permission change from throwing out of the teardown.
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
    }
    void write(const std::string& name, const std::string& bytes) {
        // The unnamed stream closes at the end of the statement, so the bytes are in the file
        // before the next call reads it.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        // Binary mode and stream buffer iterators keep white space and line ends as stored, which
        // the exact comparisons need. A file that cannot be opened reads as an empty string.
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        // directory_iterator promises no order, so the names are sorted to make the list
        // comparable.
        std::sort(out.begin(), out.end());
        return out;
    }
    // temp_ must stay declared before dir_: members are initialised in that order, and dir_ refers
    // to what temp_.path() returns.
    test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
};

constexpr Preferences kDefaults{};
constexpr Preferences kDarkDefaults{ThemeMode::Dark, Density::Comfortable, false};

TEST_F(PreferencesFile, LoadFromTheJsonFileOrTheLegacyFallback) {
    struct Case {
        const char* name;
        // nullopt leaves the file out, while "" writes an empty one, which is rejected like broken
        // JSON. The row with the NUL byte passes its length, 18, because a string built from the
        // bare literal would end after 16 bytes and be a valid dark file.
        std::optional<std::string> json;
        // The word is trimmed, Unicode spaces included, and must then match in lower case: "
        // dark\n" works, while DARK and darker give the defaults.
        std::optional<std::string> legacy;
        Preferences expected;
    };
    // One bad known member rejects the whole JSON: with "reduceMotion":"yes" the valid density
    // compact is lost too, and the legacy word decides if there is one. A valid {} still wins over
    // legacy dark. Unknown members may hold any value or repeat, and known names inside a nested
    // object do not count.
    const std::vector<Case> cases = {
        {"theme only", R"({"theme":"dark"})", std::nullopt, kDarkDefaults},
        {"all members",
         R"( {"reduceMotion":true,"density":"compact","theme":"light"} )",
         std::nullopt,
         {ThemeMode::Light, Density::Compact, true}},
        {"empty object ignores legacy", "{}", "dark", kDefaults},
        {"unknown member ignored",
         R"({"theme":"light","accent":{"deep":[1,2,{}]}})",
         std::nullopt,
         {ThemeMode::Light, Density::Comfortable, false}},
        {"name in capitals", R"({"theme":"Dark"})", "dark", kDarkDefaults},
        {"null value", R"({"theme":null})", "light", {ThemeMode::Light, Density::Comfortable, false}},
        {"text for a bool", R"({"reduceMotion":"yes","density":"compact"})", std::nullopt, kDefaults},
        {"duplicate member", R"({"theme":"dark","theme":"light"})", std::nullopt, kDefaults},
        {"trailing text", R"({"theme":"dark"} x)", std::nullopt, kDefaults},
        {"not an object", R"(["dark"])", "dark", kDarkDefaults},
        {"invalid UTF-8", "{\"x\":\"\xFF\",\"theme\":\"dark\"}", std::nullopt, kDefaults},
        {"broken JSON", R"({"theme":"dark")", "dark", kDarkDefaults},
        {"byte order mark", "\xEF\xBB\xBF{\"theme\":\"dark\"}", std::nullopt, kDefaults},
        {"empty file", "", "light", {ThemeMode::Light, Density::Comfortable, false}},
        {"only white space", " \n\t", "dark", kDarkDefaults},
        {"number for a name", R"({"density":1,"theme":"light"})", std::nullopt, kDefaults},
        {"null for a bool", R"({"reduceMotion":null})", "dark", kDarkDefaults},
        {"number for a bool", R"({"reduceMotion":1,"theme":"light"})", std::nullopt, kDefaults},
        {"list for a name", R"({"theme":["dark"]})", std::nullopt, kDefaults},
        {"object for a bool", R"({"reduceMotion":{},"theme":"dark"})", std::nullopt, kDefaults},
        {"duplicate bool", R"({"reduceMotion":true,"reduceMotion":true})", std::nullopt, kDefaults},
        {"name with a space", R"({"density":"compact "})", std::nullopt, kDefaults},
        {"unknown null and repeated unknown members", R"({"x":null,"x":1,"Theme":"light","theme":"dark"})",
         std::nullopt, kDarkDefaults},
        {"known names only at the top",
         R"({"nested":{"theme":"light","theme":5},"density":"compact"})",
         std::nullopt,
         {ThemeMode::System, Density::Compact, false}},
        {"NUL byte then text",
         std::string("{\"theme\":\"dark\"}\0x", 18),
         "light",
         {ThemeMode::Light, Density::Comfortable, false}},
        {"escaped name", R"({"theme":"d\u0061rk"})", std::nullopt, kDarkDefaults},
        {"legacy dark with spaces", std::nullopt, " dark\n", kDarkDefaults},
        {"legacy with Unicode spaces",
         std::nullopt,
         "\xE3\x80\x80light\xC2\xA0",
         {ThemeMode::Light, Density::Comfortable, false}},
        {"legacy in capitals", std::nullopt, "DARK", kDefaults},
        {"legacy other word", std::nullopt, "darker", kDefaults},
        {"nothing at all", std::nullopt, std::nullopt, kDefaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder, so a file left by the row before would decide this one.
        // Removing a file that does not exist is no error.
        fs::remove(dir_ / "preferences.json");
        fs::remove(dir_ / "appearance");
        if (c.json) write("preferences.json", *c.json);
        if (c.legacy) write("appearance", *c.legacy);
        EXPECT_EQ(load_preferences(dir_), c.expected);
    }
}

TEST_F(PreferencesFile, SaveWritesExactBytesAndReadsBack) {
    const Preferences prefs{ThemeMode::Light, Density::Comfortable, false};
    // The result tests true on failure, hence ASSERT_FALSE for a save that worked.
    ASSERT_FALSE(save_preferences(dir_, prefs));
    EXPECT_EQ(read("preferences.json"),
              "{\n  \"theme\": \"light\",\n  \"density\": \"comfortable\",\n  \"reduceMotion\": false\n}");
    // A helper file left behind by the save would show up here as a second name.
    EXPECT_EQ(files(), std::vector<std::string>{"preferences.json"});
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "preferences.json").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // All three values differ from the first save, so a member kept from the old file would be
    // noticed.
    const Preferences other{ThemeMode::Dark, Density::Compact, true};
    ASSERT_FALSE(save_preferences(dir_, other));
    EXPECT_EQ(read("preferences.json"),
              "{\n  \"theme\": \"dark\",\n  \"density\": \"compact\",\n  \"reduceMotion\": true\n}");
    EXPECT_EQ(load_preferences(dir_), other);
}

TEST_F(PreferencesFile, SaveCreatesMissingFolders) {
    const auto nested = dir_ / "a" / "b";
    ASSERT_FALSE(save_preferences(nested, kDarkDefaults));
    EXPECT_EQ(load_preferences(nested), kDarkDefaults);
}

TEST_F(PreferencesFile, SaveIntoAFolderThatCannotBeCreatedFails) {
    // A regular file in the middle of the path stops the folder from being created whatever rights
    // the test runs with.
    write("blocker", "a file, not a folder");
    const auto error = save_preferences(dir_ / "blocker" / "sub", kDarkDefaults);
    EXPECT_TRUE(error);
    EXPECT_FALSE(error.message().empty());
    EXPECT_EQ(files(), std::vector<std::string>{"blocker"});
}

TEST_F(PreferencesFile, FailedRenameLeavesNoTraceAndKeepsTheOldFile) {
    // A folder in the place of the file makes the rename fail.
    fs::create_directory(dir_ / "preferences.json");
    EXPECT_TRUE(save_preferences(dir_, kDarkDefaults));
    EXPECT_EQ(files(), std::vector<std::string>{"preferences.json"});
    // The list above holds names only and cannot tell the old folder from a file that replaced it.
    EXPECT_TRUE(fs::is_directory(dir_ / "preferences.json"));
}

// Writing in place would follow the link and change elsewhere; the save has to replace the link
// itself with a regular file.
TEST_F(PreferencesFile, SaveDoesNotWriteThroughALinkAtTheTarget) {
    write("elsewhere", "keep");
    fs::create_symlink(dir_ / "elsewhere", dir_ / "preferences.json");
    ASSERT_FALSE(save_preferences(dir_, kDarkDefaults));
    EXPECT_EQ(read("elsewhere"), "keep");
    EXPECT_FALSE(fs::is_symlink(dir_ / "preferences.json"));
}

TEST_F(PreferencesFile, WithoutADataFolderNothingIsReadFromTheWorkingFolder) {
    write("preferences.json", R"({"theme":"dark","density":"compact"})");
    write("appearance", "light");
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder goes.
    const auto previous = fs::current_path();
    fs::current_path(dir_);
    // An empty folder joined with a file name is a relative path and would find the two files just
    // written. Dark or light here would mean that one of them was read.
    const Preferences loaded = load_preferences({});
    const auto error = save_preferences({}, kDarkDefaults);
    fs::current_path(previous);
    EXPECT_EQ(loaded, kDefaults);
    EXPECT_TRUE(error);
    EXPECT_EQ(read("preferences.json"), R"({"theme":"dark","density":"compact"})");
}

TEST(PreferencesTheme, SystemFollowsTheDesktopOthersDoNot) {
    EXPECT_TRUE(resolve_dark(ThemeMode::System, true));
    EXPECT_FALSE(resolve_dark(ThemeMode::System, false));
    EXPECT_TRUE(resolve_dark(ThemeMode::Dark, false));
    EXPECT_FALSE(resolve_dark(ThemeMode::Light, true));
}

}  // namespace
}  // namespace trelvik
