// Start-up of the window program as a user meets it: the real program with the
// real backend in an empty data folder, on the display in DISPLAY. Each run
// reports the CPU the program used until its first request reached the backend
// and until its first frame was drawn (the access dump written after that frame),
// its resident size then, and CPU and resident size once it has settled (the
// rest of the fonts baked). Not a test: run build/bench-startup by hand.
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/startup/proc_figures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using trelvik::bench::proc_figures;
using trelvik::bench::ProcFigures;
using trelvik::bench::seconds_since_boot;

struct Run {
    double cpu_to_request = 0, wall_to_request = 0;
    double cpu_to_frame = 0, wall_to_frame = 0;
    long resident_at_frame = 0;
    double cpu_settled = 0;
    long resident_settled = 0;
};

std::string beside_me(const char* name) {
    return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
}

// Asked to end (SIGTERM) when dropped.
trelvik::test::Child start_program(const trelvik::test::TempDir& dir) {
    return trelvik::test::Child(trelvik::test::ChildOptions{
        .argv = {beside_me("trelvik-native")},
        .env = {{"QELT_DATA_DIR", dir.file("data")},
                {"QELT_BACKEND", beside_me("bench-startup-probe")},
                {"TRELVIK_BENCH_REAL_BACKEND", beside_me("Trelvik.Backend")},
                {"TRELVIK_BENCH_PROBE_OUT", dir.file("request")},
                {"TRELVIK_ACCESS_DUMP", dir.file("access.json")},
                {"TRELVIK_SESSION_WATCH", ""},
                // A build for tests checks every write of the store; a benchmark measures without.
                {"TRELVIK_CHECK_RECORD_TEXTS", "0"}},
        .stop_signal = SIGTERM});
}

// Waits for the first access dump, written right after the first frame.
bool wait_for_first_frame(int watch_fd, const std::string& dump) {
    char buffer[4096];
    for (int i = 0; i < 6000 && !std::filesystem::exists(dump); ++i) {
        if (read(watch_fd, buffer, sizeof buffer) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::filesystem::exists(dump);
}

// Settled: less than a fifth of one core over half a second. The frame loop keeps
// drawing a few frames a second, which costs something on a software renderer.
ProcFigures wait_until_settled(pid_t pid) {
    ProcFigures last = proc_figures(pid);
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ProcFigures now = proc_figures(pid);
        if (now.cpu_seconds - last.cpu_seconds < 0.1) return now;
        last = now;
    }
    return last;
}

bool measure(Run& run) {
    trelvik::test::TempDir dir;
    std::filesystem::create_directory(dir.file("data"));
    const int watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch_fd, dir.path().c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);

    trelvik::test::Child program = start_program(dir);
    const pid_t pid = program.pid();
    const bool framed = wait_for_first_frame(watch_fd, dir.file("access.json"));
    const ProcFigures at_frame = proc_figures(pid);
    const double frame_seen = seconds_since_boot();
    close(watch_fd);
    const ProcFigures settled = framed ? wait_until_settled(pid) : ProcFigures{};
    program.stop();
    if (!framed) return false;

    std::ifstream request(dir.file("request"));
    double request_cpu = 0, request_at = 0;
    if (!(request >> request_cpu >> request_at)) return false;
    run.cpu_to_request = request_cpu;
    run.wall_to_request = request_at - at_frame.started_at;
    run.cpu_to_frame = at_frame.cpu_seconds;
    run.wall_to_frame = frame_seen - at_frame.started_at;
    run.resident_at_frame = at_frame.resident_kib;
    run.cpu_settled = settled.cpu_seconds;
    run.resident_settled = settled.resident_kib;
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench-startup needs a display (DISPLAY)\n");
        return 2;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<Run> results;
    std::printf("%-4s %14s %14s %14s %14s %12s %12s %12s\n", "run", "CPU->request", "wall->request", "CPU->frame",
                "wall->frame", "RSS frame", "CPU settled", "RSS settled");
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!measure(run)) {
            std::fprintf(stderr, "run %d: the program drew no frame or sent no request\n", i + 1);
            return 1;
        }
        std::printf("%-4d %12.3f s %12.3f s %12.3f s %12.3f s %8ld MiB %10.3f s %8ld MiB\n", i + 1, run.cpu_to_request,
                    run.wall_to_request, run.cpu_to_frame, run.wall_to_frame, run.resident_at_frame / 1024,
                    run.cpu_settled, run.resident_settled / 1024);
        results.push_back(run);
    }
    const auto column = [&results](auto field) {
        std::vector<double> values;
        for (const Run& run : results) values.push_back(static_cast<double>(run.*field));
        return median(values);
    };
    std::printf("%-4s %12.3f s %12.3f s %12.3f s %12.3f s %8.0f MiB %10.3f s %8.0f MiB\n", "med",
                column(&Run::cpu_to_request), column(&Run::wall_to_request), column(&Run::cpu_to_frame),
                column(&Run::wall_to_frame), column(&Run::resident_at_frame) / 1024, column(&Run::cpu_settled),
                column(&Run::resident_settled) / 1024);
    return 0;
}
