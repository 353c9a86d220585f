// Trelvik.Backend: the store and every action of the application, spoken to over
// JSON lines on standard input and output.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <malloc.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "backend/broker/broker_environment.hpp"
#include "backend/broker/relay.hpp"
#include "backend/data_dir.hpp"
#include "lib/secure/wiping_heap.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/output.hpp"
#include "backend/service/service_loop.hpp"
#include "backend/store/store_cipher.hpp"
#include "backend/test_hooks.hpp"

namespace {

using namespace trelvik::backend;

// Settings that only the tests set: a small scrypt work factor, a short idle minute,
// another session watcher, short remote idle and connect times, a local update source.
int hook_int(const char* name, int fallback, int low, int high) {
    const char* v = test_hook(name);
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < low || n > high) return fallback;
    return static_cast<int>(n);
}

std::string hook_text(const char* name, const char* fallback) {
    const char* v = test_hook(name);
    return v != nullptr ? v : fallback;
}

// The one option: "--data-dir" with a directory that is not empty, at most once and
// nothing else. An empty path when it is not given, nullopt for any other command line.
std::optional<std::filesystem::path> data_dir_argument(int argc, char** argv) {
    static const option kOptions[] = {{"data-dir", required_argument, nullptr, 'd'}, {nullptr, 0, nullptr, 0}};
    opterr = 0;  // the usage line says what is wrong, in German
    std::optional<std::filesystem::path> dir = std::filesystem::path();
    int seen = 0;
    const char* value = nullptr;
    for (int c; (c = getopt_long(argc, argv, "+:", kOptions, nullptr)) != -1;) {
        if (c != 'd' || ++seen > 1 || *optarg == '\0') return std::nullopt;
        value = optarg;
        *dir = value;
    }
    // An operand, or a "--" that ends the options (not one given as the directory), is
    // not part of this command line.
    if (optind != argc) return std::nullopt;
    if (optind > 1 && argv[optind - 1] != value && std::string_view(argv[optind - 1]) == "--") return std::nullopt;
    return dir;
}

std::filesystem::path own_directory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    // The store's secrets pass through every thread of the backend.
    trelvik::wipe_heap_releases_everywhere();
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit must turn into a failed write (and a clear error), not a kill.
    std::signal(SIGXFSZ, SIG_IGN);
    ::umask(077);
    // Blocks of a megabyte and more (a state's text, a file's bytes) are mapped on their
    // own and go back to the system when released. By default that bound rises to the
    // largest block released so far, after which such blocks come from the heap and keep
    // it at its peak: with a large store the text of the last state stayed resident.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // The program an AI client starts: a relay to the running backend's broker.
    if (argc >= 2 && std::string_view(argv[1]) == "--mcp") return run_mcp_relay(argc, argv);

    std::optional<std::filesystem::path> chosen = data_dir_argument(argc, argv);
    if (!chosen) {
        std::fputs("Aufruf: Trelvik.Backend [--data-dir VERZEICHNIS]\n", stderr);
        return 2;
    }
    if (chosen->empty()) {
        auto dir = default_data_dir();
        if (!dir) {
            std::fputs("Trelvik.Backend: Kein Benutzerverzeichnis gefunden; bitte --data-dir angeben.\n", stderr);
            return 2;
        }
        chosen = *dir;
    }
    const std::filesystem::path data_dir = std::filesystem::absolute(*chosen);

    BackendConfig config;
    config.data_dir = data_dir;
    config.store.scrypt_log_n = hook_int("TRELVIK_SCRYPT_LOG_N", 18, 1, 22);
    // Every commit compares the texts kept per record with a fresh serialisation in a
    // build for tests and a debug build (StoreOptions), unless a benchmark turns it off.
    config.store.check_record_texts =
        hook_int("TRELVIK_CHECK_RECORD_TEXTS", config.store.check_record_texts ? 1 : 0, 0, 1) == 1;
    config.idle_minute = std::chrono::milliseconds(hook_int("TRELVIK_IDLE_MINUTE_MS", 60'000, 10, 60'000));
    config.backup_hour = std::chrono::milliseconds(hook_int("TRELVIK_BACKUP_HOUR_MS", 3'600'000, 10, 3'600'000));
    // The update source is a setting of the build; only a build for tests takes another.
    config.update_feed = hook_text("TRELVIK_UPDATE_FEED", TRELVIK_UPDATE_FEED_URL);
    config.update_public_key = hook_text("TRELVIK_UPDATE_PUBLIC_KEY", TRELVIK_UPDATE_PUBLIC_KEY);
    config.update_ca_file = hook_text("TRELVIK_UPDATE_CA_FILE", "");
    config.update_timeout = std::chrono::milliseconds(hook_int("TRELVIK_UPDATE_TIMEOUT_MS", 30'000, 100, 600'000));
    config.remote_idle = std::chrono::milliseconds(hook_int("TRELVIK_REMOTE_IDLE_MS", 30'000, 10, 30'000));
    config.remote_timeout = std::chrono::milliseconds(hook_int("TRELVIK_REMOTE_TIMEOUT_MS", 15'000, 100, 15'000));
    config.broker = broker_options_from_environment(data_dir);

    LoopOptions loop;
    if (const char* watch = test_hook("TRELVIK_SESSION_WATCH")) {
        loop.session_watch = watch;
    } else {
        loop.session_watch = own_directory() / "qelt-session-watch";
    }
    if (config.idle_minute < std::chrono::milliseconds(1000)) loop.tick = config.idle_minute;
    if (config.backup_hour < loop.tick) loop.tick = config.backup_hour;

    auto cipher = make_age_store_cipher();
    Output out(STDOUT_FILENO);
    Backend backend(config, *cipher, [&out](std::string_view name) { out.write_line(notification_line(name)); });
    return run_service(backend, STDIN_FILENO, out, loop);
}
