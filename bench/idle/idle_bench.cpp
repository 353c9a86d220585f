// The window program at rest, as a user leaves it: the real program with the real
// backend, on the display in DISPLAY, left alone once what it shows has settled. For
// the set-up card (an empty data folder), an unlocked empty store and unlocked stores
// of 1,000, 10,000 and 30,000 servers it reports the share of one core the program used
// over the measured stretch and its resident size then, each beside a bare GLFW window
// redrawing ten times a second over the same stretch (and that window's resident size). Not a test: run
// build/bench-idle [SECONDS] by hand (30 seconds by default).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/startup/proc_figures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace test = trelvik::test;
using trelvik::bench::proc_figures;
using trelvik::bench::ProcFigures;
const char* kPass = "benchmark passphrase 1";

std::string beside_me(const char* name) {
    return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
        pclose(p);
    }
    return out;
}

std::string read_all(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

template <class F>
bool eventually(F ready, int seconds) {
    return test::wait_until(test::deadline_in(std::chrono::seconds(seconds)), ready, std::chrono::milliseconds(50));
}

// A program beside this one on the data folder of `dir`; asked to end (SIGTERM) when dropped.
test::Child start(const std::string& program, const test::TempDir& dir) {
    return test::Child(test::ChildOptions{.argv = {program},
                                          .env = {{"QELT_DATA_DIR", dir.file("data")},
                                                  {"TRELVIK_ACCESS_DUMP", dir.file("access.json")},
                                                  {"TRELVIK_SESSION_WATCH", ""}},
                                          .stop_signal = SIGTERM});
}

// Settled: under a twentieth of a core over a second, or ten seconds gone.
void settle(pid_t pid) {
    ProcFigures last = proc_figures(pid);
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ProcFigures now = proc_figures(pid);
        if (now.cpu_seconds - last.cpu_seconds < 0.05) return;
        last = now;
    }
}

// Opens the store from the lock card as a user does.
bool unlock(pid_t pid, const std::string& dump) {
    if (!eventually([&] { return read_all(dump).find("Arbeitsbereich entsperren") != std::string::npos; }, 30))
        return false;
    std::string window;
    eventually(
        [&] {
            std::istringstream ids(
                output_of("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
            return static_cast<bool>(ids >> window);
        },
        10);
    if (window.empty()) return false;
    output_of("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool windowfocus --sync " + window +
              " 2>/dev/null");
    if (!eventually(
            [&] {
                return read_all(dump).find("workspace-passphrase/Master-Passphrase\",") != std::string::npos ||
                       read_all(dump).find("\"focus\":\"workspace-passphrase/Master-Passphrase\"") != std::string::npos;
            },
            10))
        return false;
    output_of("xdotool type --delay 20 --window " + window + " '" + kPass + "'");
    output_of("xdotool key --window " + window + " Return");
    return eventually([&] { return read_all(dump).find("Arbeitsbereich entsperren") == std::string::npos; }, 60);
}

struct Figures {
    double core_share = 0;  // of one core over the stretch
    long resident_mib = 0;
};

Figures measure(pid_t pid, double seconds) {
    const ProcFigures before = proc_figures(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const ProcFigures after = proc_figures(pid);
    return {(after.cpu_seconds - before.cpu_seconds) / seconds, after.resident_kib / 1024};
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench-idle needs a display (DISPLAY)\n");
        return 2;
    }
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
    struct Case {
        const char* name;
        int servers;  // -1: no store (the set-up card)
    } cases[] = {{"set-up card", -1},
                 {"unlocked, empty store", 0},
                 {"unlocked, 1,000 servers", 1'000},
                 {"unlocked, 10,000 servers", 10'000},
                 {"unlocked, 30,000 servers", 30'000}};
    std::printf("%-28s %14s %14s %10s %14s %14s\n", "at rest", "program", "bare window", "ratio", "program RSS",
                "bare RSS");
    for (const auto& c : cases) {
        test::TempDir dir;
        std::filesystem::create_directory(dir.file("data"));
        if (c.servers >= 0) {
            const std::string make = beside_me("bench-inventory-store") + " " + dir.file("data") + " '" + kPass + "' " +
                                     std::to_string(c.servers);
            if (std::system(make.c_str()) != 0) {
                std::fprintf(stderr, "%s: the store could not be made\n", c.name);
                return 1;
            }
        }
        test::Child program = start(beside_me("trelvik-native"), dir);
        const pid_t pid = program.pid();
        if (!eventually([&] { return std::filesystem::exists(dir.file("access.json")); }, 30) ||
            (c.servers >= 0 && !unlock(pid, dir.file("access.json")))) {
            std::fprintf(stderr, "%s: the program showed no frame or did not unlock\n", c.name);
            return 1;
        }
        settle(pid);
        test::Child peer_program = start(beside_me("bench-idle-peer"), dir);
        const pid_t peer = peer_program.pid();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // The same stretch for both, so that the machine's load weighs on both alike.
        const ProcFigures peer_before = proc_figures(peer);
        const Figures ours = measure(pid, seconds);
        const ProcFigures peer_after = proc_figures(peer);
        const double peer_share = (peer_after.cpu_seconds - peer_before.cpu_seconds) / seconds;
        std::printf("%-28s %12.1f %% %12.1f %% %10.2f %10ld MiB %10ld MiB\n", c.name, ours.core_share * 100,
                    peer_share * 100, peer_share > 0 ? ours.core_share / peer_share : 0.0, ours.resident_mib,
                    peer_after.resident_kib / 1024);
        std::fflush(stdout);
        peer_program.stop();
        program.stop();
    }
    return 0;
}
