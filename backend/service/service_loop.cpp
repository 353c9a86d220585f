#include "backend/service/service_loop.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>

#include "backend/protocol/line_reader.hpp"
#include "backend/protocol/wire.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/service/session_watch.hpp"
#include "backend/service/task_queue.hpp"

namespace trelvik::backend {

namespace {

constexpr std::string_view kTooLongText =
    "Anfrage ist zu groß (mehr als 56.000.000 Bytes in einer Zeile). Inhalt verkleinern und erneut senden.";

}  // namespace

int run_service(Backend& backend, int in_fd, Output& out, const LoopOptions& options) {
    TaskQueue queue;
    std::thread worker([&] { queue.run(); });
    // A lock takes effect at once on the thread that locks; the worker lets go of the
    // document as soon as it is free.
    backend.set_settle_hook([&backend, &queue] { queue.push(Lane::Upkeep, [&backend] { backend.settle_lock(); }); });
    backend.set_worker([&queue](std::function<void()> task) { queue.push(Lane::Clients, std::move(task)); });

    // Timer: at most one tick waits in the queue at a time.
    std::mutex timer_mutex;
    std::condition_variable timer_cv;
    bool stopping = false;
    auto tick_pending = std::make_shared<std::atomic<bool>>(false);
    std::thread timer([&] {
        std::unique_lock<std::mutex> guard(timer_mutex);
        while (!timer_cv.wait_for(guard, options.tick, [&] { return stopping; })) {
            try {
                if (backend.lock_due()) backend.lock_now(true);
            } catch (...) {
                // A failed look at the key file is tried again at the next tick.
            }
            if (!tick_pending->exchange(true)) {
                queue.push(Lane::Upkeep, [&backend, tick_pending] {
                    tick_pending->store(false);
                    backend.tick();
                });
            }
        }
    });

    SessionWatch watch;
    if (!options.session_watch.empty()) {
        // Lines before "ready" report the state at start, not a change: the store is locked
        // at start anyway, and a late first report must not lock a store just unlocked.
        auto ready = std::make_shared<std::atomic<bool>>(false);
        // Set before the helper starts: its "ready" may be read before start() returns, and
        // must not be overwritten afterwards.
        backend.set_system_lock({true, false, false});
        bool started = watch.start(options.session_watch, [&, ready](std::string_view line) {
            if (line == "ready") {
                ready->store(true);
                backend.set_system_lock({true, true, true});
            } else if ((line == "locked" || line == "sleep") && ready->load()) {
                backend.lock_now(true);
            } else if (line.empty()) {
                backend.set_system_lock({true, false, false});
            }
        });
        if (!started) backend.set_system_lock({false, false, false});
    }

    backend.set_line_sink([&out](JsonText&& line) { out.write_line(std::move(line)); });
    LineReader reader(in_fd, kMaxLineBytes);
    secure::SecureBytes line;
    for (;;) {
        auto status = reader.next(line);
        if (status == LineReader::Status::End || status == LineReader::Status::Error) break;
        if (status == LineReader::Status::TooLong) {
            out.write_line(reply_error_line(nullptr, kTooLongText));
            continue;
        }
        auto parsed = std::make_shared<ParsedRequest>(
            parse_request_line(std::string_view(reinterpret_cast<const char*>(line.data()), line.size())));
        if (!parsed->ok) {
            out.write_line(reply_error_line(parsed->request.id, parsed->error));
            continue;
        }
        const MethodEntry* method = find_method(parsed->request.method);
        switch (method != nullptr ? method->turn : Turn::InTurn) {
            case Turn::AtOnceInOrder:
                out.write_line_from([&] { return backend.handle_at_once(parsed->request, *method); });
                continue;
            case Turn::AtOnce: out.write_line(backend.handle_at_once(parsed->request, *method)); continue;
            case Turn::InTurn: break;
        }
        queue.push(Lane::User, [&backend, &out, parsed, method, stop = backend.session_token()] {
            JsonText reply = backend.handle(parsed->request, method, stop);
            if (reply.empty()) return;
            // A state's block (megabytes) serves the next state instead of being mapped afresh.
            out.write_line_keeping_block(reply);
            backend.recycle_reply(std::move(reply));
        });
    }

    {
        std::lock_guard<std::mutex> guard(timer_mutex);
        stopping = true;
    }
    timer_cv.notify_all();
    timer.join();
    backend.set_worker(nullptr);
    queue.close();
    worker.join();
    watch.stop();
    backend.set_settle_hook(nullptr);
    backend.lock_store(false);
    backend.settle_lock();
    return 0;
}

}  // namespace trelvik::backend
