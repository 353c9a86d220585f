// Speed of the remote sessions, against real peers started here:
//  - terminal output: `cat` of a 50 MB file read through "ssh-io" polls, against
//    `ssh` itself on the same sshd (the ssh run's session start is measured apart and
//    taken off);
//  - "vnc-io" replies per second at 1280 x 800 while the picture changes all the time;
//  - the time to write one 1280 x 800 frame as hex;
//  - the time the check of what a VNC server sends takes for a 1280 x 800 update of raw
//    pixels (in 64 KiB pieces, as the relay reads them).
#include <signal.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lib/json/json.hpp"

#include "backend/remote/hex_frame.hpp"
#include "backend/remote/rfb/server_stream.hpp"
#include "bench/backend/backend_program.hpp"
#include "lib/base64/base64.hpp"
#include "tests/backend/remote/support/peers.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using json = trelvik::Json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace trelvik;
using namespace trelvik::testing;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The backend program with JSON requests, keeping nothing but the reply it waits for.
class Backend {
public:
    explicit Backend(const fs::path& data) : program_(data, {{"TRELVIK_SCRYPT_LOG_N", "10"}}) {}
    // Its remote sessions end with it.
    ~Backend() { ::kill(program_.pid(), SIGTERM); }
    // The reply line as it came, for replies too large to parse in the measurement.
    std::string call_raw(const std::string& method, const json& args) {
        // The reply is recognised by its first characters alone, which needs the id to be the
        // first member and written without spaces. The comma belongs to the prefix: without it, a
        // wait for id 1 would also accept the reply to id 12. Lines that do not match are dropped.
        std::uint64_t id = send(method, args);
        std::string prefix = "{\"id\":" + std::to_string(id) + ",";
        for (;;) {
            std::string line = read_line();
            if (line.starts_with(prefix)) return line;
        }
    }
    // Numbers the requests from 1 upwards and returns the number, by which call and call_raw find
    // the reply. A failed write is thrown at once; otherwise the caller would wait for a reply
    // that cannot come.
    std::uint64_t send(const std::string& method, const json& args) {
        std::uint64_t id = ++next_;
        if (!program_.write_line(json{{"args", args}, {"id", id}, {"method", method}}.dump()))
            throw std::runtime_error("backend gone");
        return id;
    }
    // Blocks until the reply with this id arrives, throwing away other lines. A reply whose "ok"
    // is not true becomes an exception naming the method, so callers can use the result without
    // checking it.
    json call(const std::string& method, const json& args = json::object()) {
        std::uint64_t id = send(method, args);
        for (;;) {
            json reply = json::parse(read_line());
            // A line without an id yields null here, which equals no number, so it is skipped.
            if (reply.value("id", json()) == id) {
                if (reply["ok"] != true) throw std::runtime_error(method + ": " + reply.value("error", std::string()));
                return reply["result"];
            }
        }
    }
    // Adds the context id and revision of a snapshot taken just now. The stamp belongs to one
    // request: ready_server stamps again for its second change instead of reusing the first stamp,
    // as a change can move the revision on.
    json stamped(json args) {
        json state = call("snapshot");
        args["contextId"] = state["context"]["id"];
        args["baseRevision"] = state["context"]["revision"];
        return args;
    }

private:
    // The end of the program's output is thrown, which is what ends the endless loops in call and
    // call_raw.
    std::string read_line() {
        std::optional<std::string> line = program_.read_line();
        if (!line) throw std::runtime_error("backend gone");
        return std::move(*line);
    }
    backend::Program program_;
    std::uint64_t next_ = 0;
};

// The span only looks into s, so no copy is made before the encoding.
std::string b64(const std::string& s) {
    return base64::encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// A server with a key of its own, its host key pinned.
std::string ready_server(Backend& backend, SshServer& sshd) {
    std::string id = backend.call("save-server", backend.stamped({{"server",
                                                                   {{"name", "bench"},
                                                                    {"host", "127.0.0.1"},
                                                                    {"port", sshd.port()},
                                                                    {"user", current_user()},
                                                                    {"protocol", "SSH"}}}}));
    backend.call(
        "generate-key",
        backend.stamped({{"serverId", id}, {"name", "bench-key"}, {"expectedKeyId", ""}, {"confirmed", true}}));
    json state = backend.call("snapshot");
    // The snapshot is taken after generate-key, so the new public key is in it. Every key listed
    // is authorised, which in this fresh store means the one just made.
    for (const auto& k : state["keys"]) sshd.authorize(k["publicKey"].get<std::string>());
    return id;
}

// Reads the shell until the marker; returns the output bytes seen.
std::size_t read_until(Backend& backend, const std::string& session, const std::string& input,
                       const std::string& marker, std::chrono::milliseconds pace) {
    // Counts everything the shell sends: the echoed command, the prompt and the CR at each line
    // end as well as the file, so the total is larger than the file.
    std::size_t total = 0;
    std::string tail;
    std::string sending = input;
    for (;;) {
        auto started = Clock::now();
        json r = backend.call("ssh-io", {{"inputBase64", b64(sending)}, {"sessionId", session}});
        // The input goes out with the first poll only; the later polls send nothing and just
        // collect output.
        sending.clear();
        auto out = base64::decode(r["outputBase64"].get<std::string>());
        total += out->size();
        // The last 64 characters are kept in front of the new output, so a marker cut in two by a
        // poll is still found: "DO" at the end of one reply and "NE-4" at the start of the next
        // give "DONE-4". A marker must therefore be no longer than 65 characters.
        tail = tail.substr(tail.size() > 64 ? tail.size() - 64 : 0) + std::string(out->begin(), out->end());
        // Looked for before the connection state, so output that ends the wait counts even if the
        // same reply reports the shell closed.
        if (tail.find(marker) != std::string::npos) return total;
        if (r["connected"] != true) throw std::runtime_error("shell ended");
        auto used = Clock::now() - started;
        // The pace is the time from one poll's start to the next, not a pause between them: at 100
        // ms, a poll that took 30 ms is followed by 70 ms of sleep, and one that took 120 ms by
        // none.
        if (pace.count() > 0 && used < pace) std::this_thread::sleep_for(pace - used);
    }
}

// Runs ssh to its end, its streams on /dev/null.
void run_ssh(const std::vector<std::string>& argv) {
    test::Child ssh(test::ChildOptions{
        .argv = argv, .in = test::Stream::null, .out = test::Stream::null, .err = test::Stream::null});
    // Waits at most ten minutes. The exit status is not passed on, so the caller gets nothing but
    // the time that went by.
    ssh.wait_until(test::deadline_in(std::chrono::minutes(10)));
}

void terminal_throughput(const fs::path& folder) {
    constexpr std::size_t kFileBytes = 50 * 1000 * 1000;
    fs::path file = folder / "big.txt";
    {
        // Printable lines, so that the terminal passes them as they are (plus CR at each LF).
        std::mt19937 random(7);
        // With its line feed each line is 100 bytes, which matches the step of the loop and makes
        // the file exactly 50,000,000 bytes in 500,000 lines.
        std::string line(99, 'x');
        std::ofstream out(file, std::ios::binary);
        for (std::size_t written = 0; written < kFileBytes; written += 100) {
            // The range runs from '!' (33) to 'z' (122), so neither blanks nor control characters
            // occur. The fixed seed gives the same text on every run.
            for (char& c : line) c = static_cast<char>('!' + random() % 90);
            out << line << '\n';
        }
    }
    fs::create_directory(folder / "sshd");
    SshServer sshd(folder / "sshd");
    fs::create_directory(folder / "data");
    // Declared after sshd and so destroyed before it: the backend is told to end while its peer
    // still exists.
    Backend backend(folder / "data");
    backend.call("unlock", {{"create", true}, {"password", "correct horse battery staple"}});
    std::string server = ready_server(backend, sshd);
    run_program({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (folder / "client_key").string()});
    // Both keys, the backend's from ready_server and this one for the plain ssh run, are
    // authorised before the daemon starts.
    sshd.authorize(read_file(folder / "client_key.pub"));
    sshd.start();
    // Scanning needs the daemon running. The confirmation hands back the fingerprint and the scan
    // id of this very scan, and comes before the first ssh-open, so that the sessions find the
    // host key accepted.
    json scan = backend.call("host-scan", {{"id", server}});
    backend.call("host-confirm",
                 {{"confirmed", true}, {"fingerprint", scan["fingerprint"]}, {"scanId", scan["scanId"]}});

    // The order counts: the ratios at the end take ours[0] as back to back and ours[1] as the
    // paced run.
    std::vector<std::pair<const char*, std::chrono::milliseconds>> paces = {
        {"polls back to back", std::chrono::milliseconds(0)}, {"one poll per 100 ms", std::chrono::milliseconds(100)}};
    std::vector<double> ours;
    for (auto [label, pace] : paces) {
        std::string session = backend.call("ssh-open", {{"id", server}})["sessionId"];
        // Waits for the shell to answer before the clock starts, so login and start-up output stay
        // out of the time. The marker is computed by the shell: the echoed command shows
        // "READY-$((1+1))", which does not contain "READY-2", so only real output ends the wait.
        // "DONE-4" below works the same way.
        read_until(backend, session, "echo READY-$((1+1))\n", "READY-2", std::chrono::milliseconds(0));
        auto start = Clock::now();
        std::size_t bytes =
            read_until(backend, session, "cat " + file.string() + "; echo DONE-$((2+2))\n", "DONE-4", pace);
        double t = seconds_since(start);
        ours.push_back(t);
        std::printf("ssh-io, %s: %zu bytes in %.2f s = %.1f MB/s\n", label, bytes, t, bytes / t / 1e6);
        backend.call("remote-close", {{"kind", "ssh"}});
    }

    // Here -tt forces a terminal although the input is /dev/null, so the output passes through a
    // remote terminal as it does for ssh-io. BatchMode stops ssh from waiting at a prompt, and the
    // known-hosts setting keeps the bench's host key out of the user's own file.
    std::vector<std::string> ssh = {"/usr/bin/ssh",
                                    "-tt",
                                    "-q",
                                    "-i",
                                    (folder / "client_key").string(),
                                    "-p",
                                    std::to_string(sshd.port()),
                                    "-o",
                                    "StrictHostKeyChecking=no",
                                    "-o",
                                    "UserKnownHostsFile=/dev/null",
                                    "-o",
                                    "BatchMode=yes",
                                    current_user() + "@127.0.0.1"};
    // Each run starts a new ssh, so its time holds the session start as well as the command.
    auto with = [&](const std::string& command) {
        auto argv = ssh;
        argv.push_back(command);
        auto start = Clock::now();
        run_ssh(argv);
        return seconds_since(start);
    };
    double start_only = with("true");
    double with_cat = with("cat " + file.string());
    // The floor of a millisecond keeps the divisor positive if the two runs come out equal or the
    // wrong way round. A start of 0.30 s and 0.80 s with cat leave 0.50 s, which is 100 MB/s. This
    // rate counts the file's bytes, while the ssh-io rate also counts the added CRs, about 500,000
    // of them.
    double ssh_time = std::max(0.001, with_cat - start_only);
    std::printf("ssh -tt: session start %.2f s, with cat %.2f s, cat alone %.2f s = %.1f MB/s\n", start_only, with_cat,
                ssh_time, kFileBytes / ssh_time / 1e6);
    // A ratio of times, so above 1 ssh-io was the slower: 1.0 s against 0.50 s gives 2.0.
    std::printf("ratio ssh-io/ssh: %.1f (back to back), %.1f (one poll per 100 ms)\n", ours[0] / ssh_time,
                ours[1] / ssh_time);
}

void vnc_replies(const fs::path& folder) {
    fs::create_directory(folder / "desk");
    VncDesktop desktop(folder / "desk", "bench123", 1280, 800);
    fs::create_directory(folder / "vncdata");
    // Declared after the desktop, so the backend and its session end before the desktop goes.
    Backend backend(folder / "vncdata");
    backend.call("unlock", {{"create", true}, {"password", "correct horse battery staple"}});
    std::string server = backend.call(
        "save-server",
        backend.stamped({{"server", {{"name", "desk"}, {"host", "127.0.0.1"}, {"port", 22}, {"protocol", "SSH"}}}}));
    backend.call("save-vnc-profile", backend.stamped({{"id", server},
                                                      {"profile",
                                                       {{"transport", "direct"},
                                                        {"host", "127.0.0.1"},
                                                        {"port", desktop.port()},
                                                        {"gatewayId", ""},
                                                        {"credentialId", ""}}}}));
    std::string session = backend.call("vnc-open", {{"id", server}, {"password", "bench123"}})["sessionId"];
    int replies = 0, frames = 0;
    auto start = Clock::now();
    // The time is looked at between calls only, so the last reply can end after the five seconds.
    // The rates therefore divide by the time measured after the loop.
    while (seconds_since(start) < 5.0) {
        std::string line = backend.call_raw("vnc-io", {{"inputEvents", json::array()}, {"sessionId", session}});
        ++replies;
        // Counts a frame only where the member begins within the first 64 characters of the reply.
        // Without one, find returns npos, a huge number, and the test fails too.
        if (line.find("\"frame\":\"") < 64) ++frames;
    }
    double t = seconds_since(start);
    std::printf("vnc-io at 1280 x 800, picture changing: %.1f replies/s, %.1f of them with a frame\n", replies / t,
                frames / t);
}

void hex_encoding() {
    std::vector<std::uint8_t> pixels(1280 * 800 * 4);
    std::mt19937 random(3);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random());
    std::string out;
    // Four bytes a pixel make 4,096,000 bytes and twice as many hex digits, 8,192,000. Reserving
    // them beforehand keeps the growing of the string out of the time.
    out.reserve(pixels.size() * 2);
    constexpr int kRuns = 50;
    auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i) {
        // The frame is appended, so without this each run would add to the one before and outgrow
        // the reserved room.
        out.clear();
        backend::remote::append_hex_frame(pixels, out);
    }
    std::printf("hex frame 1280 x 800: %.2f ms\n", seconds_since(start) * 1000 / kRuns);
}

void rfb_check() {
    using backend::remote::rfb::ServerStream;
    // RFB numbers are big-endian: 1280 goes out as 5, 0 and 800 as 3, 32.
    auto u16 = [](std::vector<std::uint8_t>& b, unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    };
    // What the server says up to the session: the version line of 12 bytes, one security type (1,
    // none), a result of 0, and then the size, the 16 bytes of pixel format and a name of length
    // 0.
    std::vector<std::uint8_t> handshake = {'R', 'F', 'B',  ' ', '0', '0', '3', '.', '0',
                                           '0', '8', '\n', 1,   1,   0,   0,   0,   0};
    u16(handshake, 1280);
    u16(handshake, 800);
    handshake.insert(handshake.end(), {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<std::uint8_t> client_version(handshake.begin(), handshake.begin() + 12);
    // The client's answers in one piece: security type 1, the shared flag, SetPixelFormat with the
    // server's own 32-bit format, and SetEncodings with the single encoding 0, raw. The update
    // below has to match both, as its length follows from four bytes a pixel.
    const std::vector<std::uint8_t> client_rest = {1,   1,  0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0,
                                                   255, 16, 8, 0, 0, 0, 0,  2,  0, 0, 1, 0,   0, 0,   0};
    // A framebuffer update with one rectangle at 0, 0 in raw encoding: 16 bytes of headers and
    // 4,096,000 of pixels.
    std::vector<std::uint8_t> update = {0, 0, 0, 1, 0, 0, 0, 0};
    u16(update, 1280);
    u16(update, 800);
    update.insert(update.end(), {0, 0, 0, 0});
    update.resize(update.size() + 1280 * 800 * 4, 0x5A);
    constexpr int kRuns = 50;
    std::vector<std::uint8_t> out;
    double total = 0;
    for (int i = 0; i < kRuns; ++i) {
        // The stream keeps the state of one connection, so each run starts with a new one and
        // takes it through the handshake before the clock starts.
        ServerStream stream;
        stream.server_bytes(std::span<const std::uint8_t>(handshake).first(12), out);
        stream.client_bytes(client_version);
        // The two sides have to alternate, as the server's later messages depend on the client's
        // choices. The call returns how many bytes it took; the rest is handed in again from 12 +
        // taken, once the client has answered.
        const std::size_t taken = stream.server_bytes(std::span<const std::uint8_t>(handshake).subspan(12), out);
        stream.client_bytes(client_rest);
        stream.server_bytes(std::span<const std::uint8_t>(handshake).subspan(12 + taken), out);
        std::size_t passed = 0;
        auto start = Clock::now();
        // The 4,096,016 bytes make 62 full pieces and a last one of 32,784, to which the min cuts
        // the span.
        for (std::size_t at = 0; at < update.size(); at += 64 * 1024) {
            out.clear();
            stream.server_bytes(
                std::span<const std::uint8_t>(update).subspan(at, std::min<std::size_t>(64 * 1024, update.size() - at)),
                out);
            passed += out.size();
        }
        total += seconds_since(start);
        // Proof that the time stands for the whole check: all bytes must have come out again and
        // the stream must still be in session. Otherwise a refused update would look like a fast
        // one.
        if (passed != update.size() || !stream.in_session())
            throw std::runtime_error("the RFB check refused the update");
    }
    std::printf("RFB check of a 1280 x 800 raw update: %.2f ms (%.1f GB/s)\n", total * 1000 / kRuns,
                update.size() * kRuns / total / 1e9);
}

}  // namespace

int main() {
    // With the signal ignored, writing to a backend that has gone fails with an error, which send
    // can report, instead of ending the bench.
    std::signal(SIGPIPE, SIG_IGN);
    // Outlives everything in the try block, whose peers and backends keep their files in it;
    // folder refers into this object.
    const test::TempDir temp;
    const fs::path& folder = temp.path();
    try {
        // The two measurements without peers come first, so their figures are printed even if a
        // later one throws. The other two use subfolders of different names and do not disturb
        // each other.
        hex_encoding();
        rfb_check();
        vnc_replies(folder);
        terminal_throughput(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-remote: %s\n", e.what());
    }
}
