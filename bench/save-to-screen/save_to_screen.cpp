// From "Speichern" to the updated screen with 10,000 servers. The real Trelvik.Backend
// runs on the inventory store (made by bench-inventory-store); the App talks to it
// through its own link (writer and reader threads, wire reader) and draws headless
// frames, each woken by the link's repaint request as in the program. One round: the
// App sends "save-server" for one server; its reply makes the App ask for "snapshot";
// the round ends with the frame that applied that state and rebuilt the server list.
//
// Prints, per step, the median, the fastest and the slowest of the rounds:
//   save-server    request handed to the link .. its reply posted by the reader
//   to snapshot    reply posted .. the App handed "snapshot" to the link (UI latency)
//   snapshot       "snapshot" handed to the link .. its reply read and parsed
//   apply frame    reply posted .. end of the frame that applied it (state, list)
//   total          "save-server" handed to the link .. end of that frame
//   longest frame  the slowest frame of the round
// and the resident size of both processes with the state loaded.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../app/bench_services.hpp"
#include "app/app.hpp"
#include "app/state_preparation.hpp"
#include "link/backend_process.hpp"
#include "platform/clock.hpp"
#include "tests/support/temp_dir.hpp"

namespace trelvik {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
constexpr const char* kPass = "benchmark passphrase 1";
constexpr int kRounds = 21;

// Repaint requests of the link's threads: when, and a wake-up for the frame loop.
struct Wakeups {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Clock::time_point> times;
    std::uint64_t count = 0;
    void post() {
        std::lock_guard lock(mutex);
        times.push_back(Clock::now());
        ++count;
        cv.notify_all();
    }
    // The newest repaint at or before t.
    Clock::time_point last_before(Clock::time_point t) {
        std::lock_guard lock(mutex);
        Clock::time_point best{};
        for (auto x : times)
            if (x <= t) best = x;
        return best;
    }
};

// The real connection, with the time each request was handed over and each event
// drained.
class Recording final : public BackendConnection {
public:
    Recording(std::unique_ptr<BackendConnection> inner, Wakeups& wakeups)
        : inner_(std::move(inner)), wakeups_(wakeups) {}
    void send(BackendRequest request) override {
        sent[request.method] = Clock::now();
        inner_->send(std::move(request));
    }
    std::vector<BackendEvent> drain_events() override {
        auto events = inner_->drain_events();
        const auto now = Clock::now();
        for (const auto& e : events) posted[e.method] = wakeups_.last_before(now);
        return events;
    }
    std::map<std::string, Clock::time_point> sent, posted;
    pid_t pid() const { return dynamic_cast<Bridge&>(*inner_).pid(); }

private:
    std::unique_ptr<BackendConnection> inner_;
    Wakeups& wakeups_;
};

long resident_kb(const std::string& status_file, const char* field) {
    std::ifstream in(status_file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

bool make_store(const std::filesystem::path& dir) {
    const std::string exe = std::string(TRELVIK_BUILD_DIR) + "/bench-inventory-store";
    const std::string d = dir.string();
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(d.c_str()), const_cast<char*>(kPass), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Row {
    const char* name;
    std::vector<double> values;
};

void print(const std::vector<Row>& rows) {
    std::printf("%-16s %10s %10s %10s\n", "step", "median ms", "min ms", "max ms");
    for (const auto& row : rows) {
        auto v = row.values;
        std::sort(v.begin(), v.end());
        std::printf("%-16s %10.1f %10.1f %10.1f\n", row.name, v[v.size() / 2], v.front(), v.back());
    }
}

int run() {
    const test::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    ::setenv("TRELVIK_SCRYPT_LOG_N", "14", 1);  // unlock is not measured here
    ::setenv("TRELVIK_SESSION_WATCH", "", 1);
    if (!make_store(dir)) {
        std::fprintf(stderr, "the inventory store could not be made\n");
        return 1;
    }

    bench::HeadlessToolkit toolkit;
    Wakeups wakeups;
    Recording* link = nullptr;
    SystemClock clock;
    bench::NoClipboard clipboard;
    AppServices services;
    services.clock = &clock;
    services.clipboard = &clipboard;
    services.spawn_backend = [&]() -> SpawnResult {
        BackendLaunch launch;
        launch.backend_override = std::string(TRELVIK_BUILD_DIR) + "/Trelvik.Backend";
        launch.data_dir = dir.string();
        auto spawned = spawn_backend([&] { wakeups.post(); }, launch, prepare_state_reply);
        if (auto* connection = std::get_if<std::unique_ptr<BackendConnection>>(&spawned)) {
            auto recording = std::make_unique<Recording>(std::move(*connection), wakeups);
            link = recording.get();
            return std::unique_ptr<BackendConnection>(std::move(recording));
        }
        return spawned;
    };
    auto app = std::make_unique<App>(std::move(services));
    install_look(*app);

    std::uint64_t seen = 0;
    // One frame once the link asks for one, or after 100 ms as the program does.
    auto frame = [&] {
        {
            std::unique_lock lock(wakeups.mutex);
            wakeups.cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return wakeups.count != seen; });
            seen = wakeups.count;
        }
        const auto start = Clock::now();
        bench::run_frame(*app);
        return std::pair{start, Clock::now()};
    };

    app->request("unlock", {{"create", false}, {"password", kPass}});
    const auto give_up = Clock::now() + std::chrono::minutes(2);
    while (!(app->unlocked && app->state.contains("servers") &&
             app->state["servers"].size() == bench::kInventoryServers)) {
        if (Clock::now() > give_up) {
            std::fprintf(stderr, "the store did not open\n");
            return 1;
        }
        frame();
    }
    app->nav.page = Page::Overview;
    // Until nothing is under way any more (the "snapshot" after the first "status").
    auto settle = [&] {
        for (int i = 0; i < 5 || !app->conn.in_flight.empty(); ++i) frame();
    };
    settle();

    std::vector<Row> rows = {{"save-server", {}}, {"to snapshot", {}}, {"snapshot", {}},
                             {"apply frame", {}}, {"total", {}},       {"longest frame", {}}};
    for (int round = 0; round < kRounds; ++round) {
        nlohmann::json server = app->state["servers"][static_cast<std::size_t>(round * 97)];
        const std::string purpose = "Bearbeitet in Runde " + std::to_string(round);
        server["purpose"] = purpose;
        link->sent.clear();
        link->posted.clear();
        app->request("save-server", {{"server", server}});
        double longest = 0;
        Clock::time_point applied{};
        while (applied == Clock::time_point{}) {
            if (Clock::now() > give_up + std::chrono::minutes(5)) {
                std::fprintf(stderr, "no state after the save\n");
                return 1;
            }
            auto [start, end] = frame();
            longest = std::max(longest, Ms(end - start).count());
            const auto& p = link->posted;
            if (p.count("save-server") && link->sent.count("snapshot") && p.count("snapshot") &&
                p.at("snapshot") >= link->sent.at("snapshot"))
                applied = end;
        }
        const auto& sent = link->sent;
        const auto& posted = link->posted;
        if (!sent.count("save-server") || !posted.count("save-server") || !sent.count("snapshot")) {
            std::fprintf(stderr, "round %d: the link saw no save and snapshot (error: %s)\n", round,
                         app->error_message.c_str());
            for (auto& [k, v] : sent) std::fprintf(stderr, "sent %s\n", k.c_str());
            for (auto& [k, v] : posted) std::fprintf(stderr, "posted %s\n", k.c_str());
            return 1;
        }
        rows[0].values.push_back(Ms(posted.at("save-server") - sent.at("save-server")).count());
        rows[1].values.push_back(Ms(sent.at("snapshot") - posted.at("save-server")).count());
        rows[2].values.push_back(Ms(posted.at("snapshot") - sent.at("snapshot")).count());
        rows[3].values.push_back(Ms(applied - posted.at("snapshot")).count());
        rows[4].values.push_back(Ms(applied - sent.at("save-server")).count());
        rows[5].values.push_back(longest);
        bool found = false;
        for (const auto& s : app->state["servers"])
            found = found || (s["id"] == server["id"] && s["purpose"] == purpose);
        if (!found) {
            std::fprintf(stderr, "the applied state lacks the change of round %d\n", round);
            return 1;
        }
        // Settle: the timed "status" and the release of the old state happen between rounds.
        settle();
    }

    std::printf("%d rounds, %d servers, load average at the end: ", kRounds, bench::kInventoryServers);
    {
        std::ifstream load("/proc/loadavg");
        std::string text;
        std::getline(load, text);
        std::printf("%s\n", text.c_str());
    }
    print(rows);
    const std::string backend_status = "/proc/" + std::to_string(link->pid()) + "/status";
    std::printf("resident, application: %.1f MB (peak %.1f MB); backend: %.1f MB (peak %.1f MB)\n",
                resident_kb("/proc/self/status", "VmRSS:") / 1024.0,
                resident_kb("/proc/self/status", "VmHWM:") / 1024.0, resident_kb(backend_status, "VmRSS:") / 1024.0,
                resident_kb(backend_status, "VmHWM:") / 1024.0);

    app.reset();  // stops the backend before its folder goes
    return 0;
}

}  // namespace
}  // namespace trelvik

int main() { return trelvik::run(); }
