// From "Speichern" to the updated screen. The real Trelvik.Backend runs on the inventory
// store (made by bench-inventory-store); the App talks to it through its own link (writer
// and reader threads, wire reader) and draws headless frames, each woken by the link's
// repaint request as in the program. One round: the App sends "save-server" for one
// server; its reply makes the App ask for "snapshot"; the round ends with the frame that
// applied that state and its server list.
//
//   bench-save-to-screen            1,000, 10,000 and 30,000 servers, each in a process
//                                   of its own (so that its peak resident size is its own)
//   bench-save-to-screen SERVERS    one size
//
// Prints, per step, the median, the fastest and the slowest of the rounds:
//   save           "save-server" handed to the link .. its reply posted by the reader
//   snapshot       "snapshot" handed to the link .. its reply produced, sent and read
//                  (the reader's parse below taken off)
//   parse          the reader's parse of that reply into the App's state value, with the
//                  state before it handed back (its unchanged records are taken over)
//   apply          parse done .. end of the frame that installed the state (server list
//                  prepared on the reader, posting, the frame)
//   total          "save-server" handed to the link .. end of that frame
//   longest frame  the slowest frame of the round
//   parse, fresh   the same parse with nothing handed back (as after the unlock)
//   apply, split   the server list prepared on the reader; its end .. the start of the
//                  frame that installed the state; that frame
// The parse is timed on the reply's bytes after the rounds, with the reader's own parse
// function, so that the rounds carry no second parser. In the same run, the floors of
// this machine: a 4 KB append to a file and its fsync (for the save), the reply's bytes
// through a pipe to a reader (the snapshot), simdjson's parse of those bytes (the parse);
// each step is given as a ratio to its floor, the total against their sum. Last, the
// resident size (now and peak) of the backend and of this process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <simdjson.h>

#include "../app/bench_services.hpp"
#include "app/app.hpp"
#include "app/state_preparation.hpp"
#include "lib/secure/wipe_json.hpp"
#include "link/backend_process.hpp"
#include "link/wire.hpp"
#include "platform/clock.hpp"
#include "tests/support/temp_dir.hpp"

namespace trelvik {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
constexpr const char* kPass = "benchmark passphrase 1";
constexpr int kRounds = 21;
constexpr int kFloorRuns = 11;
constexpr int kSizes[] = {1'000, 10'000, 30'000};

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

// When the reader last handed a parsed "snapshot" to the preparation hook, and when
// the hook was done with it.
struct ParseMarks {
    std::mutex mutex;
    Clock::time_point parsed{};
    Clock::time_point prepared{};
    ReplyPreparer hook() {
        return [this](std::string_view method, const trelvik::Json& result, const ReplyOrigin& origin) {
            const auto start = Clock::now();
            auto built = prepare_state_reply(method, result, origin);
            if (method == "snapshot") {
                std::lock_guard lock(mutex);
                parsed = start;
                prepared = Clock::now();
            }
            return built;
        };
    }
    std::pair<Clock::time_point, Clock::time_point> last() {
        std::lock_guard lock(mutex);
        return {parsed, prepared};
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
    void hand_back(StateHandback& handback) override { inner_->hand_back(handback); }
    void give_line_block(secure::SecretString& block) override { inner_->give_line_block(block); }
    std::map<std::string, Clock::time_point> sent, posted;
    pid_t pid() const { return dynamic_cast<Bridge&>(*inner_).pid(); }

private:
    std::unique_ptr<BackendConnection> inner_;
    Wakeups& wakeups_;
};

long status_kb(const std::string& status_file, const char* field) {
    std::ifstream in(status_file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

bool run_program(const std::string& exe, std::vector<std::string> args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double time_ms(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return Ms(Clock::now() - start).count();
}

// ---- floors ----

double fsync_floor(const std::filesystem::path& dir) {
    const std::string path = (dir / "fsync-floor").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    const std::string block(4096, 'j');
    std::vector<double> runs;
    for (int i = 0; i < kRounds; ++i)
        runs.push_back(time_ms([&] {
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
            ::fsync(fd);
        }));
    ::close(fd);
    return median(runs);
}

// The bytes written into a pipe and read out by another thread in the link's chunks.
double pipe_floor(const std::string& bytes) {
    std::vector<double> runs;
    for (int i = 0; i < kFloorRuns; ++i) {
        int fds[2];
        if (::pipe(fds) != 0) return -1;
        ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
        const auto start = Clock::now();
        std::thread reader([fd = fds[0], size = bytes.size()] {
            std::vector<char> chunk(wire::kReadChunk);
            std::size_t got = 0;
            while (got < size) {
                const ssize_t n = ::read(fd, chunk.data(), chunk.size());
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
        });
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        reader.join();
        runs.push_back(Ms(Clock::now() - start).count());
        ::close(fds[0]);
        ::close(fds[1]);
    }
    return median(runs);
}

double simdjson_floor(const std::string& padded, std::size_t size) {
    simdjson::dom::parser parser;
    std::vector<double> runs;
    for (int i = 0; i < kFloorRuns; ++i)
        runs.push_back(time_ms([&] {
            simdjson::dom::element root;
            if (parser.parse(padded.data(), size, false).get(root) != simdjson::SUCCESS) std::abort();
        }));
    return median(runs);
}

// The reader's own parse of the same bytes, on this thread. With `before` (the reply
// before it, one record otherwise), the texts read from that are handed back first, as
// the App does between rounds; the records found there are filled in by the apply.
double reader_parse(const std::string& padded, std::size_t size, const std::string* before = nullptr) {
    std::vector<double> runs;
    for (int i = 0; i < kFloorRuns; ++i) {
        StateHandback previous;
        wire::RecordReuse reuse;
        RecordTexts texts;
        if (before != nullptr) {
            auto before_texts = std::make_shared<RecordTexts>();
            wire::RecordReuse first{nullptr, before_texts.get()};
            auto value =
                wire::parse_padded_line(std::string_view(before->data(), before->size() - wire::kLinePadding), first);
            if (!value) std::abort();
            secure::wipe_json(*value);
            before_texts->line.assign(*before);
            previous.texts = std::move(before_texts);
            reuse.previous = &previous;
            reuse.texts = &texts;
        }
        const auto start = Clock::now();
        auto value = wire::parse_padded_line(std::string_view(padded.data(), size), reuse);
        runs.push_back(Ms(Clock::now() - start).count());
        if (!value) std::abort();
        if (before != nullptr && reuse.reused == 0) std::abort();
        // Its release is the App's releaser's work, not the parse's.
        secure::wipe_json(*value);
        secure::wipe_json(previous.tree);
    }
    return median(runs);
}

struct Row {
    const char* name;
    std::vector<double> values;
    double floor = 0;  // 0: none
};

void print(const std::vector<Row>& rows) {
    std::printf("%-18s %10s %10s %10s %10s %8s\n", "step", "median ms", "min ms", "max ms", "floor ms", "ratio");
    for (const auto& row : rows) {
        auto v = row.values;
        std::sort(v.begin(), v.end());
        std::printf("%-18s %10.1f %10.1f %10.1f", row.name, v[v.size() / 2], v.front(), v.back());
        if (row.floor > 0) std::printf(" %10.2f %7.1fx\n", row.floor, v[v.size() / 2] / row.floor);
        else std::printf(" %10s %8s\n", "-", "-");
    }
}

int run(int servers) {
    const auto began = Clock::now();
    const test::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    ::setenv("TRELVIK_SCRYPT_LOG_N", "14", 1);  // unlock is not measured here
    ::setenv("TRELVIK_SESSION_WATCH", "", 1);
    // A build for tests checks every write of the store; a benchmark measures without.
    ::setenv("TRELVIK_CHECK_RECORD_TEXTS", "0", 1);
    if (!run_program(std::string(TRELVIK_BUILD_DIR) + "/bench-inventory-store",
                     {dir.string(), kPass, std::to_string(servers)})) {
        std::fprintf(stderr, "the inventory store could not be made\n");
        return 1;
    }

    bench::HeadlessToolkit toolkit;
    Wakeups wakeups;
    ParseMarks marks;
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
        auto spawned = spawn_backend([&] { wakeups.post(); }, launch, marks.hook());
        if (auto* connection = std::get_if<std::unique_ptr<BackendConnection>>(&spawned)) {
            auto recording = std::make_unique<Recording>(std::move(*connection), wakeups);
            link = recording.get();
            return std::unique_ptr<BackendConnection>(std::move(recording));
        }
        return spawned;
    };
    auto app = std::make_unique<App>(std::move(services));
    app->view_table = program_views();
    install_look(app->look);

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
    while (!(app->unlocked && app->state().contains("servers") &&
             app->state()["servers"].size() == static_cast<std::size_t>(servers))) {
        if (Clock::now() > give_up) {
            std::fprintf(stderr, "the store did not open\n");
            return 1;
        }
        frame();
    }
    app->nav.open(Page::Overview);
    // Until nothing is under way any more (the "snapshot" after the first "status").
    auto settle = [&] {
        for (int i = 0; i < 5 || !app->conn.in_flight.empty(); ++i) frame();
    };
    settle();

    std::vector<Row> rows = {{"save", {}},         {"snapshot", {}},        {"parse", {}},
                             {"apply", {}},        {"total", {}},           {"longest frame", {}},
                             {"parse, fresh", {}}, {" apply: prepare", {}}, {" apply: to frame", {}},
                             {" apply: frame", {}}};
    std::vector<double> read_and_parse, after_parse;
    for (int round = 0; round < kRounds; ++round) {
        trelvik::Json server = app->state()["servers"][static_cast<std::size_t>(round * 97 % servers)];
        const std::string purpose = "Bearbeitet in Runde " + std::to_string(round);
        server["purpose"] = purpose;
        link->sent.clear();
        link->posted.clear();
        app->request("save-server", {{"server", server}});
        double longest = 0;
        Clock::time_point applied{}, applying{};
        while (applied == Clock::time_point{}) {
            if (Clock::now() > give_up + std::chrono::minutes(5)) {
                std::fprintf(stderr, "no state after the save\n");
                return 1;
            }
            auto [start, end] = frame();
            longest = std::max(longest, Ms(end - start).count());
            const auto& p = link->posted;
            if (p.count("save-server") && link->sent.count("snapshot") && p.count("snapshot") &&
                p.at("snapshot") >= link->sent.at("snapshot")) {
                applied = end;
                applying = start;
            }
        }
        const auto& sent = link->sent;
        const auto& posted = link->posted;
        if (!sent.count("save-server") || !posted.count("save-server") || !sent.count("snapshot")) {
            std::fprintf(stderr, "round %d: the link saw no save and snapshot (error: %s)\n", round,
                         app->error_message.c_str());
            return 1;
        }
        const auto [parsed, prepared] = marks.last();
        rows[0].values.push_back(Ms(posted.at("save-server") - sent.at("save-server")).count());
        read_and_parse.push_back(Ms(parsed - sent.at("snapshot")).count());
        after_parse.push_back(Ms(applied - parsed).count());
        rows[7].values.push_back(Ms(prepared - parsed).count());
        rows[8].values.push_back(Ms(applying - prepared).count());
        rows[9].values.push_back(Ms(applied - applying).count());
        rows[4].values.push_back(Ms(applied - sent.at("save-server")).count());
        rows[5].values.push_back(longest);
        bool found = false;
        for (const auto& s : app->state()["servers"])
            found = found || (s["id"] == server["id"] && s["purpose"] == purpose);
        if (!found) {
            std::fprintf(stderr, "the applied state lacks the change of round %d\n", round);
            return 1;
        }
        // Settle: the timed "status" and the release of the old state happen between rounds.
        settle();
    }

    // Resident sizes before the floors add buffers of their own.
    const std::string backend_status = "/proc/" + std::to_string(link->pid()) + "/status";
    const long app_rss = status_kb("/proc/self/status", "VmRSS:"), app_peak = status_kb("/proc/self/status", "VmHWM:");
    const long backend_rss = status_kb(backend_status, "VmRSS:"), backend_peak = status_kb(backend_status, "VmHWM:");

    // The reply line as the backend writes it: its members sorted, compact; and the one
    // before it, where one server differs.
    std::string line = trelvik::Json{{"id", 1}, {"ok", true}, {"result", app->state()}}.dump();
    const std::size_t size = line.size();
    line.append(wire::kLinePadding, ' ');
    trelvik::Json earlier = app->state();
    earlier["servers"][static_cast<std::size_t>(servers / 2)]["purpose"] = "Vor der letzten Runde";
    std::string before = trelvik::Json{{"id", 1}, {"ok", true}, {"result", earlier}}.dump();
    before.append(wire::kLinePadding, ' ');
    secure::wipe_json(earlier);
    app.reset();  // stops the backend before its folder goes, and frees the state

    const double parse = reader_parse(line, size, &before);
    const double fresh_parse = reader_parse(line, size);
    rows[0].floor = fsync_floor(dir);
    rows[1].floor = pipe_floor(line.substr(0, size));
    rows[2].floor = simdjson_floor(line, size);
    rows[4].floor = rows[0].floor + rows[1].floor + rows[2].floor;
    for (double v : read_and_parse) rows[1].values.push_back(std::max(0.0, v - parse));
    rows[2].values.assign(kRounds, parse);
    rows[6].values.assign(kRounds, fresh_parse);
    rows[6].floor = rows[2].floor;
    for (double v : after_parse) rows[3].values.push_back(v);

    std::printf("%d servers, %d rounds, state %.1f MB, load average at the end: ", servers, kRounds, size / 1e6);
    {
        std::ifstream load("/proc/loadavg");
        std::string text;
        std::getline(load, text);
        std::printf("%s\n", text.c_str());
    }
    print(rows);
    std::printf("resident, application: %.1f MB (peak %.1f MB); backend: %.1f MB (peak %.1f MB)\n", app_rss / 1024.0,
                app_peak / 1024.0, backend_rss / 1024.0, backend_peak / 1024.0);
    std::printf("run took %.1f s\n\n", Ms(Clock::now() - began).count() / 1000.0);
    return 0;
}

// Every size in a process of its own.
int run_all(const char* self) {
    int failures = 0;
    for (int servers : kSizes) {
        std::fflush(stdout);
        if (!run_program(self, {std::to_string(servers)})) ++failures;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace trelvik

int main(int argc, char** argv) {
    if (argc == 1) return trelvik::run_all("/proc/self/exe");
    const int servers = std::atoi(argv[1]);
    if (argc != 2 || servers <= 0) {
        std::fprintf(stderr, "usage: bench-save-to-screen [SERVERS]\n");
        return 2;
    }
    return trelvik::run(servers);
}
