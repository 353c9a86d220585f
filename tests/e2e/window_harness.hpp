// Runs the real trelvik-native on the test display with the scripted fake
// backend, a private data folder and the access dump, and reads the window
// through the X tools (xdotool, xwininfo, xprop, import).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "lib/json/json.hpp"

#include "../fake_backend/fake_backend.hpp"
#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::testing {

// Runs `command` through the shell and returns its output. A command that hangs
// (an X tool waiting for a window that never comes) is ended after a minute, so
// that no step of a test waits without a deadline.
inline std::string run_command(const std::string& command) {
    const test::ProcessResult result =
        test::run_process({.argv = {"sh", "-c", command}, .own_group = true}, {}, std::chrono::seconds(60));
    std::fputs(result.err.c_str(), stderr);
    return result.out;
}

// The deadline of the wait that is running: a wait inside it ends by then too, so
// a step made of waits (clicking until something shows) keeps its own deadline.
inline std::optional<std::chrono::steady_clock::time_point>& enclosing_deadline() {
    static thread_local std::optional<std::chrono::steady_clock::time_point> deadline;
    return deadline;
}

// Polls `ready` every 50 ms until it holds or `seconds` have passed on the clock,
// however long `ready` itself takes.
template <typename F>
bool eventually(F ready, double seconds = 20) {
    using Clock = test::Clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::optional<Clock::time_point>& enclosing = enclosing_deadline();
    if (enclosing && *enclosing < deadline) deadline = *enclosing;
    const std::optional<Clock::time_point> outer = enclosing;
    enclosing = deadline;
    const bool done = test::wait_until(deadline, ready, std::chrono::milliseconds(50));
    enclosing = outer;
    return done;
}

class NativeApp;
// The programs a test has running, for the record kept when a step fails.
inline std::vector<const NativeApp*>& running_apps() {
    static std::vector<const NativeApp*> apps;
    return apps;
}
void record_failures();

class NativeApp {
public:
    // `backend` empty: the scripted fake. Extra variables as "NAME=value".
    explicit NativeApp(FakeBackend& fake, std::optional<std::string> backend = std::nullopt,
                       std::vector<std::string> extra_env = {})
        : fake_(fake) {
        std::filesystem::create_directories(data_home());
        test::ChildOptions options{.argv = {std::string(TRELVIK_BUILD_DIR) + "/trelvik-native"},
                                   .env = {{"QELT_BACKEND", backend.value_or(FakeBackend::program())},
                                           {"XDG_DATA_HOME", data_home().string()},
                                           {"TRELVIK_ACCESS_DUMP", access_dump().string()}},
                                   .unset = {"QELT_*"}};
        for (const std::string& e : extra_env)
            options.env.emplace_back(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
        process_ = test::Child(options);
        running_apps().push_back(this);
        record_failures();
    }
    NativeApp(const NativeApp&) = delete;
    NativeApp& operator=(const NativeApp&) = delete;
    ~NativeApp() { std::erase(running_apps(), this); }

    bool started() const { return process_.started(); }
    std::filesystem::path data_home() const { return fake_.dir() / "data"; }
    std::filesystem::path access_dump() const { return fake_.dir() / "access.json"; }

    // The X window id of this program's window, once it is mapped. Found by
    // process id, since other tests' windows share the display.
    std::optional<std::string> find_window() {
        std::string id;
        eventually([&] {
            const auto out =
                run_command("xdotool search --onlyvisible --pid " + std::to_string(process_.pid()) + " 2>/dev/null");
            id = out.substr(0, out.find('\n'));
            return !id.empty();
        });
        if (id.empty()) return std::nullopt;
        return id;
    }

    static std::string window_name(const std::string& id) {
        auto name = run_command("xdotool getwindowname " + id + " 2>/dev/null");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    trelvik::Json access_tree() const {
        std::ifstream in(access_dump());
        if (!in) return nullptr;
        return trelvik::Json::parse(in, nullptr, false);
    }

    // True once the access tree shows every widget reachable: a window's widgets
    // are not in its first frames on screen, and the tree changes (and is written
    // again) when they are. A screenshot taken then shows the drawn window.
    bool wait_for_frames() {
        return eventually([&] {
            const auto tree = access_tree();
            if (!tree.is_object() || !tree["nodes"].is_array()) return false;
            for (const auto& node : tree["nodes"])
                if (!node.value("reachable", true)) return false;
            return true;
        });
    }

    // Asks the program to close (as the window's close button does) and waits.
    std::optional<int> close_and_wait(double seconds = 60) {
        ::kill(process_.pid(), SIGTERM);
        eventually([&] { return !process_.running(); }, seconds);
        return process_.status();
    }

private:
    FakeBackend& fake_;
    test::Child process_;
};

// Keeps a screenshot of the whole display as a test artefact; returns its path.
inline std::filesystem::path keep_screenshot(const std::string& name) {
    const auto dir = std::filesystem::path(TRELVIK_BUILD_DIR) / "test-artefacts";
    std::filesystem::create_directories(dir);
    const auto path = dir / (name + ".png");
    run_command("import -window root '" + path.string() + "' 2>/dev/null");
    return path;
}

// When a step fails, keeps what the display and each running program's access
// tree show at that moment (the first few failures of a test; later ones tend to
// follow from them).
class FailureRecord : public ::testing::EmptyTestEventListener {
public:
    // Installed while a test runs, which is then the first it records.
    FailureRecord() {
        if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
            OnTestStart(*test);
    }

private:
    // The test's name is kept at its start: asked for while a failure is reported,
    // the test framework would wait for itself.
    void OnTestStart(const ::testing::TestInfo& test) override {
        test_ = std::string(test.test_suite_name()) + "." + test.name();
        count_ = 0;
    }
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed() || test_.empty() || running_apps().empty() || count_ >= 3) return;
        const std::string name = test_ + "-failure-" + std::to_string(++count_);
        const auto screenshot = keep_screenshot(name);
        for (std::size_t i = 0; i < running_apps().size(); ++i) {
            std::error_code ignored;
            const auto tree = screenshot.parent_path() / (name + "-access-" + std::to_string(i + 1) + ".json");
            std::filesystem::copy_file(running_apps()[i]->access_dump(), tree,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        std::printf("kept %s and the access tree beside it\n", screenshot.c_str());
    }
    std::string test_;
    int count_ = 0;
};

inline void record_failures() {
    static const bool installed = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new FailureRecord);
        return true;
    }();
    (void)installed;
}

}  // namespace trelvik::testing
