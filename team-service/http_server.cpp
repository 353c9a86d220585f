#include "team-service/http_server.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "team-service/bounded_body.hpp"
#include "team-service/connection_table.hpp"
#include "team-service/http_limits.hpp"
#include "team-service/http_request.hpp"

namespace trelvik::team {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace http_limits;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Each connection lives on one lane: an event loop run by one thread, which reads a
// request, runs its database work and writes the answer, with no hand-off to another
// thread on the way (on a busy machine every wake-up of another thread costs a scheduler's
// time slice, more than the request itself). A thread that goes into the database while
// its lane has other connections first wakes a helper thread, which runs the lane from
// then on, so that no connection waits for another's statements. At most kWorkers
// requests are in the database at once, so that lanes are always free to take new
// connections. A new connection goes to the lane with the fewest connections among those
// not in the database at that moment.
constexpr int kSpareLanes = 2;
constexpr int kLanes = kSpareLanes + kWorkers;
// After an answer that closes the connection, what the client still sends is read and
// dropped for a moment: closing with unread bytes would reset the connection, and the
// client could lose the answer.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1u << 20;
// A new store's body waits this long for the one being read before it.
constexpr auto kSlotWait = std::chrono::seconds(60);

std::string address_of(const tcp::socket& socket) {
    beast::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec) return {};
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

// The bound in all, within the descriptors the process may open (one stays for each
// database connection and the files the service needs).
std::size_t connection_bound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxConnections;
    std::size_t reserve = 2 * static_cast<std::size_t>(kLanes) + 64;
    std::size_t usable = limit.rlim_cur > reserve + 64 ? static_cast<std::size_t>(limit.rlim_cur) - reserve : 64;
    return std::min(kMaxConnections, usable);
}

bool line_ended(const beast::flat_buffer& buffer) {
    auto data = buffer.data();
    std::string_view seen(static_cast<const char*>(data.data()), data.size());
    return seen.find('\n') != std::string_view::npos;
}

// A large body whose sender is known only from inside it is read while no other such is.
class Slot {
public:
    explicit Slot(std::atomic<bool>& busy) : busy_(busy) {}
    ~Slot() {
        if (held_) busy_ = false;
    }
    bool try_take() { return held_ || (held_ = !busy_.exchange(true)); }

private:
    std::atomic<bool>& busy_;
    bool held_ = false;
};

// One event loop; see kLanes. Its connections are on strands of their own, since a second
// thread runs it while the first is in the database.
struct Lane {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> running = asio::make_work_guard(io);
    // Read by the acceptor's thread to choose a lane.
    std::atomic<int> connections{0};
    std::atomic<int> in_database{0};
};

// Set on a thread that went into the database after handing its lane to a helper: once its
// handler ends, it leaves the lane.
thread_local bool handed_over = false;

// Runs the lane until it stops or this thread handed it over.
void run_lane(Lane& lane) {
    while (lane.io.run_one() > 0) {
        if (!std::exchange(handed_over, false)) continue;
        // What this thread queued last is the helper's now; it may be waiting for events.
        asio::post(lane.io, [] {});
        return;
    }
}

}  // namespace

struct HttpServer::Impl {
    explicit Impl(TeamService& s) : service(s), table(connection_bound(), kMaxConnectionsPerAddress) {}

    TeamService& service;
    // The acceptor has a thread of its own, so that taking a connection never waits for
    // a lane's request.
    asio::io_context accepting{1};
    std::array<Lane, kLanes> lanes;
    std::optional<asio::ssl::context> tls;
    tcp::acceptor acceptor{accepting};
    // One message per request in the database; a full channel makes the next one wait.
    asio::experimental::concurrent_channel<void(beast::error_code)> database_slots{accepting, kWorkers};
    std::mutex mutex;
    ConnectionTable table;
    std::unordered_map<std::uint64_t, std::function<void()>> closers;
    std::uint64_t last_id = 0;
    std::atomic<bool> unknown_sender_body{false};

    // Helper threads: idle ones wait for a lane to run.
    std::mutex helper_mutex;
    std::condition_variable helper_wanted;
    std::vector<Lane*> wanting;
    std::vector<std::thread> helpers;
    std::size_t idle_helpers = 0;
    bool stopping = false;

    // Counted in its connections. A lane that goes into the database at the same moment
    // either sees the new connection (and hands itself over) or is seen here and passed by.
    Lane& choose_lane() {
        for (std::size_t attempt = 0; attempt < lanes.size(); ++attempt) {
            Lane* chosen = nullptr;
            for (auto& lane : lanes) {
                if (lane.in_database > 0) continue;
                if (chosen == nullptr || lane.connections < chosen->connections) chosen = &lane;
            }
            if (chosen == nullptr) break;
            ++chosen->connections;
            if (chosen->in_database == 0) return *chosen;
            --chosen->connections;
        }
        ++lanes.front().connections;
        return lanes.front();
    }

    // Called on a lane's thread just before it blocks in the database.
    void hand_over(Lane& lane) {
        handed_over = true;
        std::lock_guard<std::mutex> lock(helper_mutex);
        wanting.push_back(&lane);
        // A helper that was woken but has not yet taken its lane still counts as idle, and
        // so does the lane it will take: one more wanting lane than idle helpers needs a
        // new thread.
        if (wanting.size() <= idle_helpers) helper_wanted.notify_one();
        else helpers.emplace_back([this] { help(); });
    }

    void help() {
        std::unique_lock<std::mutex> lock(helper_mutex);
        for (;;) {
            ++idle_helpers;
            helper_wanted.wait(lock, [this] { return stopping || !wanting.empty(); });
            --idle_helpers;
            if (stopping) return;
            Lane* lane = wanting.back();
            wanting.pop_back();
            lock.unlock();
            run_lane(*lane);
            lock.lock();
        }
    }

    asio::awaitable<void> accept() {
        asio::steady_timer pause(accepting);
        for (;;) {
            auto [ec, accepted] = co_await acceptor.async_accept(kTuple);
            if (ec) {
                if (ec == asio::error::operation_aborted) co_return;
                // Out of descriptors, or a connection gone before it was taken: soon again.
                pause.expires_after(std::chrono::milliseconds(50));
                co_await pause.async_wait(kTuple);
                continue;
            }
            beast::error_code ignored;
            accepted.set_option(tcp::no_delay(true), ignored);
            std::string address = address_of(accepted);
            auto protocol = accepted.local_endpoint(ec).protocol();
            auto handle = ec ? -1 : accepted.release(ec);
            if (ec) continue;  // the socket closes with `accepted`
            Lane& lane = choose_lane();
            tcp::socket socket(asio::make_strand(lane.io));
            socket.assign(protocol, handle, ec);
            if (ec) {
                --lane.connections;
                ::close(handle);
                continue;
            }
            if (tls)
                launch(lane, std::make_shared<beast::ssl_stream<beast::tcp_stream>>(std::move(socket), *tls), address);
            else launch(lane, std::make_shared<beast::tcp_stream>(std::move(socket)), address);
        }
    }

    template <class Stream>
    void launch(Lane& lane, std::shared_ptr<Stream> stream, const std::string& address) {
        std::uint64_t id;
        ConnectionTable::Admission admission;
        std::vector<std::function<void()>> evicted;
        {
            std::lock_guard<std::mutex> lock(mutex);
            id = ++last_id;
            admission = table.admit(id, address);
            for (auto victim : admission.evicted) {
                auto it = closers.find(victim);
                if (it == closers.end()) continue;
                evicted.push_back(std::move(it->second));
                closers.erase(it);
            }
            if (admission.admitted) {
                std::weak_ptr<Stream> weak = stream;
                auto executor = beast::get_lowest_layer(*stream).get_executor();
                closers[id] = [weak, executor] {
                    asio::post(executor, [weak] {
                        if (auto s = weak.lock()) beast::get_lowest_layer(*s).close();
                    });
                };
            }
        }
        for (auto& close : evicted) close();
        if (!admission.admitted) {
            beast::get_lowest_layer(*stream).close();
            --lane.connections;
            return;
        }
        auto executor = beast::get_lowest_layer(*stream).get_executor();
        asio::co_spawn(executor, serve(lane, std::move(stream), id), asio::detached);
    }

    void set_waiting(std::uint64_t id, bool waiting) {
        std::lock_guard<std::mutex> lock(mutex);
        table.set_waiting(id, waiting);
    }

    void forget(std::uint64_t id) {
        std::function<void()> closer;
        std::lock_guard<std::mutex> lock(mutex);
        table.remove(id);
        auto it = closers.find(id);
        if (it == closers.end()) return;
        closer = std::move(it->second);
        closers.erase(it);
    }

    // Runs the call here once a database slot is free; while none is, the connection's
    // coroutine waits without a thread.
    template <class F>
    asio::awaitable<ServiceResponse> with_database(Lane& lane, F call) {
        // The channel is never closed: the wait ends with a slot.
        if (!database_slots.try_send(beast::error_code{}))
            co_await database_slots.async_send(beast::error_code{}, kTuple);
        struct Release {
            decltype(database_slots)& slots;
            ~Release() {
                slots.try_receive([](beast::error_code) {});
            }
        } release{database_slots};
        struct Inside {
            Lane& lane;
            ~Inside() { --lane.in_database; }
        } inside{lane};
        ++lane.in_database;
        if (lane.connections > 1) hand_over(lane);
        co_return call();
    }

    template <class Stream>
    static asio::awaitable<bool> send(Stream& stream, const ServiceResponse& answer, bool keep_alive) {
        std::string bytes = answer_bytes(answer, keep_alive);
        beast::get_lowest_layer(stream).expires_after(kTransferIdle);
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), kTuple);
        co_return !ec;
    }

    template <class Stream>
    static asio::awaitable<void> linger(Stream& stream) {
        auto& lowest = beast::get_lowest_layer(stream);
        beast::error_code ignored;
        lowest.socket().shutdown(tcp::socket::shutdown_send, ignored);
        lowest.expires_after(kLinger);
        char sink[8192];
        for (std::size_t drained = 0; drained < kLingerBytes;) {
            auto [ec, n] = co_await lowest.async_read_some(asio::buffer(sink), kTuple);
            if (ec) break;
            drained += n;
        }
        lowest.close();
    }

    template <class Stream>
    static asio::awaitable<void> refuse(Stream& stream, const ServiceResponse& answer) {
        bool sent = co_await send(stream, answer, false);
        if (sent) co_await linger(stream);
    }

    template <class Stream>
    asio::awaitable<void> serve(Lane& lane, std::shared_ptr<Stream> stream, std::uint64_t id) {
        struct Leave {
            Impl* impl;
            Lane& lane;
            std::uint64_t id;
            ~Leave() {
                impl->forget(id);
                --lane.connections;
            }
        } leave{this, lane, id};
        auto& lowest = beast::get_lowest_layer(*stream);
        constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
        if constexpr (kTls) {
            lowest.expires_after(kHead);
            auto [ec] = co_await stream->async_handshake(asio::ssl::stream_base::server, kTuple);
            if (ec) co_return;
        }
        beast::flat_buffer buffer(kMaxHead);
        for (int served = 0; served < kRequestsPerConnection; ++served) {
            set_waiting(id, true);
            if (buffer.size() == 0) {
                lowest.expires_after(served == 0 ? kHead : kIdle);
                auto [ec, n] = co_await stream->async_read_some(buffer.prepare(kMaxHead), kTuple);
                if (ec) co_return;
                buffer.commit(n);
            }
            // From the first byte on, the whole head has this long.
            lowest.expires_after(kHead);
            http::request_parser<http::empty_body> head;
            head.header_limit(static_cast<std::uint32_t>(kMaxHead));
            head.body_limit(boost::none);  // the route decides, once the head is read
            {
                auto [ec, n] = co_await http::async_read_header(*stream, buffer, head, kTuple);
                if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
                    co_await refuse(*stream, head_too_large(line_ended(buffer)));
                    co_return;
                }
                if (ec == beast::error::timeout || ec == asio::error::operation_aborted ||
                    ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset)
                    co_return;
                if (ec) {
                    co_await refuse(*stream, malformed());
                    co_return;
                }
            }
            set_waiting(id, false);
            auto length = head.content_length();
            RequestPlan plan =
                plan_request(head.get(), length ? std::optional<std::uint64_t>(*length) : std::nullopt, head.chunked());
            bool keep_alive = head.keep_alive() && served + 1 < kRequestsPerConnection;
            if (plan.refusal) {
                co_await refuse(*stream, *plan.refusal);
                co_return;
            }
            if (plan.admit_first) {
                ServiceResponse admitted = co_await with_database(lane, [&] { return service.admit(plan.request); });
                if (admitted.status != 200) {
                    co_await refuse(*stream, admitted);
                    co_return;
                }
            }
            Slot slot(unknown_sender_body);
            if (plan.one_at_a_time) {
                asio::steady_timer wait(lowest.get_executor());
                auto give_up = std::chrono::steady_clock::now() + kSlotWait;
                while (!slot.try_take()) {
                    if (std::chrono::steady_clock::now() > give_up) co_return;
                    wait.expires_after(std::chrono::milliseconds(20));
                    co_await wait.async_wait(kTuple);
                }
            }
            http::request_parser<BoundedBody> full(std::move(head));
            full.body_limit(plan.body_limit);
            full.get().body().bound = plan.body_limit;
            if (!full.is_done()) {
                if (plan.expect_continue) {
                    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                    auto [ec, n] = co_await asio::async_write(*stream, asio::buffer(kContinue), kTuple);
                    if (ec) co_return;
                }
                // A small body still belongs to the head's time; a large one (of a member, or
                // of a new store) may take long, but never long without a byte.
                bool large = plan.admit_first || plan.one_at_a_time;
                while (!full.is_done()) {
                    if (large) lowest.expires_after(kTransferIdle);
                    auto [ec, n] = co_await http::async_read_some(*stream, buffer, full, kTuple);
                    if (ec == http::error::body_limit) {
                        co_await refuse(*stream, too_large());
                        co_return;
                    }
                    if (ec == beast::error::timeout || ec == asio::error::operation_aborted ||
                        ec == http::error::end_of_stream || ec == http::error::partial_message ||
                        ec == asio::error::eof || ec == asio::error::connection_reset)
                        co_return;
                    if (ec) {
                        co_await refuse(*stream, malformed());
                        co_return;
                    }
                }
            }
            std::vector<char> body = std::move(full.get().body().bytes);
            auto bad = take_body(plan.request, body);
            std::vector<char>().swap(body);
            ServiceResponse answer;
            if (bad) answer = std::move(*bad);
            else answer = co_await with_database(lane, [&] { return service.handle(plan.request); });
            bool sent = co_await send(*stream, answer, keep_alive);
            if (!sent) co_return;
            if (!keep_alive) {
                co_await linger(*stream);
                co_return;
            }
        }
    }
};

HttpServer::HttpServer(TeamService& service, const std::string& cert_file, const std::string& key_file)
    : impl_(std::make_unique<Impl>(service)) {
    if (cert_file.empty() && key_file.empty()) return;
    impl_->tls.emplace(asio::ssl::context::tls_server);
    auto& context = *impl_->tls;
    beast::error_code ec;
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use,
                        ec);
    context.use_certificate_chain_file(cert_file, ec);
    if (!ec) context.use_private_key_file(key_file, asio::ssl::context::pem, ec);
    if (ec || SSL_CTX_check_private_key(context.native_handle()) != 1) throw std::runtime_error("certificate or key");
}

HttpServer::~HttpServer() {
    impl_->accepting.stop();
    for (auto& lane : impl_->lanes) lane.io.stop();
    {
        std::lock_guard<std::mutex> lock(impl_->helper_mutex);
        impl_->stopping = true;
    }
    impl_->helper_wanted.notify_all();
}

int HttpServer::listen(const std::string& host, int port) {
    beast::error_code ec;
    auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec || port < 0 || port > 65535) return 0;
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return 0;
    return acceptor.local_endpoint().port();
}

void HttpServer::run() {
    asio::co_spawn(impl_->accepting, impl_->accept(), asio::detached);
    std::vector<std::thread> threads;
    // A lane's first thread that handed it over helps other lanes from then on.
    for (auto& lane : impl_->lanes)
        threads.emplace_back([this, &lane] {
            run_lane(lane);
            impl_->help();
        });
    impl_->accepting.run();
    for (auto& t : threads) t.join();
    std::vector<std::thread> helpers;
    {
        std::lock_guard<std::mutex> lock(impl_->helper_mutex);
        helpers.swap(impl_->helpers);
    }
    for (auto& t : helpers) t.join();
}

}  // namespace trelvik::team
