// Times whole processes on the same data in one run: our tools (JSON and Base64
// included) against the age command doing the same work, and prints the ratios of
// wall time, CPU time (user and system, the process and its children) and peak
// resident size.
//
//   build/bench-age-compare [runs]      (default 7 runs of each, median reported)
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/age/age.hpp"
#include "lib/age/primitives.hpp"
#include "lib/base64/base64.hpp"
#include "tests/support/temp_dir.hpp"

namespace age = trelvik::age;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kBuild = TRELVIK_BUILD_DIR;

void write_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Measure {
    double wall = 0, cpu = 0, peak_mb = 0;
};

// CPU time and peak come from GNU time between us and the program: a child forked from
// this process would count the benchmark's own tens of megabytes as its peak.
std::string g_stats;  // in the run's temporary folder

std::vector<std::string> timed(const std::vector<std::string>& argv) {
    std::vector<std::string> out = {"/usr/bin/time", "-f", "%U %S %M", "-o", g_stats};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

// Waits for pid and measures it from `start`; throws when it failed.
Measure finish(pid_t pid, Clock::time_point start, const std::string& name) {
    int status = 0;
    waitpid(pid, &status, 0);
    Measure m;
    m.wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + name);
    std::istringstream stats(read_file(g_stats));
    double user = 0, system = 0, kib = 0;
    stats >> user >> system >> kib;
    m.cpu = user + system;
    m.peak_mb = kib / 1024.0;
    return m;
}

// Runs argv with standard input and output on files.
Measure run(const std::vector<std::string>& command, const std::string& in, const std::string& out) {
    const std::vector<std::string> argv = timed(command);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int i = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    return finish(pid, start, command[0]);
}

// age reads a passphrase only from a terminal: type it when asked.
Measure run_on_terminal(const std::vector<std::string>& command, const std::string& passphrase) {
    const std::vector<std::string> argv = timed(command);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = Clock::now();
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execvp(args[0], args.data());
        _exit(127);
    }
    std::string seen;
    std::size_t answered = 0;  // prompts ("Enter passphrase", "Confirm passphrase") answered so far
    char buf[512];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        std::size_t prompts = 0;
        for (std::size_t at = seen.find("passphrase"); at != std::string::npos; at = seen.find("passphrase", at + 1))
            ++prompts;
        for (; answered < prompts; ++answered) {
            std::string answer = passphrase + "\r";
            if (write(master, answer.data(), answer.size()) < 0) break;
        }
    }
    close(master);
    return finish(pid, start, command[0]);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Row {
    std::string name;
    std::function<Measure()> ours;
    std::function<Measure()> theirs;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    const trelvik::test::TempDir temp;
    const std::string dir = temp.path().string();
    auto file = [&](const std::string& name) { return dir + "/" + name; };
    g_stats = file("stats");

    // 40,000,000 bytes of payload, one key pair of age-keygen's and 63 more recipients.
    std::string payload(40'000'000, '\0');
    age::random_bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size()));
    write_file(file("payload"), payload);
    run({"age-keygen", "-o", file("key.txt")}, "", file("keygen.out"));
    std::string identity, recipient;
    {
        std::istringstream lines(read_file(file("key.txt")));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("AGE-SECRET-KEY-")) identity = line;
        }
        recipient = age::X25519Identity::parse(identity)->recipient().text();
    }
    std::vector<std::string> recipients{recipient};
    for (int i = 0; i < 63; ++i) recipients.push_back(age::X25519Identity::generate().recipient().text());
    std::string b64 = trelvik::base64::encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    auto encrypt_request = [&](std::size_t count) {
        std::string list;
        for (std::size_t i = 0; i < count; ++i) list += (i ? ",\"" : "\"") + recipients[i] + "\"";
        return "{\"operation\":\"encrypt\",\"recipients\":[" + list + "],\"plaintext\":\"" + b64 + "\"}";
    };
    write_file(file("enc1.json"), encrypt_request(1));
    write_file(file("enc64.json"), encrypt_request(64));
    std::string r1 = recipients[0] + "\n", r64;
    for (const auto& r : recipients) r64 += r + "\n";
    write_file(file("r1.txt"), r1);
    write_file(file("r64.txt"), r64);

    // Files to decrypt: age's own for age, and the same bytes in a request for us.
    run({"age", "-e", "-R", file("r1.txt"), "-o", file("p1.age"), file("payload")}, "", file("age.out"));
    run({"age", "-e", "-R", file("r64.txt"), "-o", file("p64.age"), file("payload")}, "", file("age.out"));
    for (const char* n : {"1", "64"}) {
        std::string f = read_file(file(std::string("p") + n + ".age"));
        write_file(file(std::string("dec") + n + ".json"),
                   "{\"operation\":\"decrypt\",\"identity\":\"" + identity + "\",\"ciphertext\":\"" +
                       trelvik::base64::encode(
                           std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(f.data()), f.size())) +
                       "\"}");
    }
    // A passphrase backup at work factor 18 (age's own default), made by age.
    write_file(file("small"), "{\"servers\":[]}\n");
    run_on_terminal({"age", "-p", "-o", file("pw.age"), file("small")}, "Bench-Passphrase");
    write_file(file("legacy.json"), "[\"" + file("pw.age") + "\",\"Bench-Passphrase\"]");

    const std::string team = kBuild + "/qelt-team-crypto", legacy = kBuild + "/qelt-legacy-import";
    std::vector<Row> rows = {
        {"encrypt 40 MB, 1 recipient", [&] { return run({team}, file("enc1.json"), file("o")); },
         [&] {
             return run({"age", "-e", "-R", file("r1.txt"), "-o", file("a"), file("payload")}, "", file("o"));
         }},
        {"encrypt 40 MB, 64 recipients", [&] { return run({team}, file("enc64.json"), file("o")); },
         [&] {
             return run({"age", "-e", "-R", file("r64.txt"), "-o", file("a"), file("payload")}, "", file("o"));
         }},
        {"decrypt 40 MB, 1 recipient", [&] { return run({team}, file("dec1.json"), file("o")); },
         [&] {
             return run({"age", "-d", "-i", file("key.txt"), "-o", file("a"), file("p1.age")}, "", file("o"));
         }},
        {"decrypt 40 MB, 64 recipients", [&] { return run({team}, file("dec64.json"), file("o")); },
         [&] {
             return run({"age", "-d", "-i", file("key.txt"), "-o", file("a"), file("p64.age")}, "", file("o"));
         }},
        // The application hands requests over a pipe, where no size is known up front.
        {"encrypt 40 MB, 1 recipient, piped",
         [&] {
             return run({"sh", "-c", "cat \"$0\" | \"$1\"", file("enc1.json"), team}, "", file("o"));
         },
         [&] {
             return run({"sh", "-c", "cat \"$0\" | age -e -R \"$1\"", file("payload"), file("r1.txt")}, "", file("o"));
         }},
        {"decrypt 40 MB, 1 recipient, piped",
         [&] {
             return run({"sh", "-c", "cat \"$0\" | \"$1\"", file("dec1.json"), team}, "", file("o"));
         },
         [&] {
             return run({"sh", "-c", "cat \"$0\" | age -d -i \"$1\"", file("p1.age"), file("key.txt")}, "", file("o"));
         }},
        {"passphrase decrypt, work factor 18", [&] { return run({legacy}, file("legacy.json"), file("o")); },
         [&] {
             return run_on_terminal({"age", "-d", "-o", file("a"), file("pw.age")}, "Bench-Passphrase");
         }},
    };
    std::printf("%-36s %21s %21s %21s\n", "median of runs", "wall s: ours age ratio", "CPU s: ours age ratio",
                "peak MB: ours age ratio");
    for (auto& row : rows) {
        std::vector<Measure> ours, theirs;
        for (int i = 0; i < runs; ++i) {  // alternate, so that drift in the machine's load hits both
            ours.push_back(row.ours());
            theirs.push_back(row.theirs());
        }
        std::printf("%-36s", row.name.c_str());
        for (double Measure::*field : {&Measure::wall, &Measure::cpu, &Measure::peak_mb}) {
            std::vector<double> a, b;
            for (const auto& m : ours) a.push_back(m.*field);
            for (const auto& m : theirs) b.push_back(m.*field);
            std::printf(" %7.2f %6.2f %6.2f", median(a), median(b), median(a) / median(b));
        }
        std::printf("\n");
    }
    return 0;
}
