// Runs the real trelvik-native on the test display with the scripted fake
// backend, a private data folder and the access dump, and reads the window
// through the X tools (xdotool, xwininfo, xprop, import).
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../fake_backend/fake_backend.hpp"

extern char** environ;

namespace trelvik::testing {

inline std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

// Polls `ready` every 50 ms for up to `seconds`.
template <typename F>
bool eventually(F ready, double seconds = 20) {
    for (int i = 0; i < static_cast<int>(seconds * 20); ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

class NativeApp {
public:
    // `backend` empty: the scripted fake. Extra variables as "NAME=value".
    explicit NativeApp(FakeBackend& fake, std::optional<std::string> backend = std::nullopt,
                       std::vector<std::string> extra_env = {})
        : fake_(fake) {
        std::filesystem::create_directories(data_home());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("QELT_", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
                entry.rfind("TRELVIK_ACCESS_DUMP=", 0) == 0) {
                continue;
            }
            env.push_back(entry);
        }
        env.push_back("QELT_BACKEND=" + backend.value_or(FakeBackend::program()));
        env.push_back("XDG_DATA_HOME=" + data_home().string());
        env.push_back("TRELVIK_ACCESS_DUMP=" + access_dump().string());
        for (auto& e : extra_env) env.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = std::string(TRELVIK_BUILD_DIR) + "/trelvik-native";
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~NativeApp() {
        if (pid_ > 0 && !exit_status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    std::filesystem::path data_home() const { return fake_.dir() / "data"; }
    std::filesystem::path access_dump() const { return fake_.dir() / "access.json"; }

    // The X window id of this program's window, once it is mapped. Found by
    // process id, since other tests' windows share the display.
    std::optional<std::string> find_window() {
        std::string id;
        eventually([&] {
            const auto out = run_command("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null");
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

    nlohmann::json access_tree() const {
        std::ifstream in(access_dump());
        if (!in) return nullptr;
        return nlohmann::json::parse(in, nullptr, false);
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
    std::optional<int> close_and_wait(double seconds = 20) {
        kill(pid_, SIGTERM);
        eventually(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) exit_status_ = status;
                return exit_status_.has_value();
            },
            seconds);
        return exit_status_;
    }

private:
    FakeBackend& fake_;
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
};

// Keeps a screenshot of the whole display as a test artefact; returns its path.
inline std::filesystem::path keep_screenshot(const std::string& name) {
    const auto dir = std::filesystem::path(TRELVIK_BUILD_DIR) / "test-artefacts";
    std::filesystem::create_directories(dir);
    const auto path = dir / (name + ".png");
    run_command("import -window root '" + path.string() + "' 2>/dev/null");
    return path;
}

}  // namespace trelvik::testing
