// Requests as a client sends them, through the service's HTTP reading and its routes, on a
// SQLite database of its own: the head parser with its bounds, the route's plan, the check
// of the sender before a large body, the bounded body, the JSON and every route's rules.
// The answer must be one the service means to give: never an internal error, never a
// database failure (the database is local), and every refusal with its code and text.
//
// An input may name the store, a member's session token and the member's key by the
// placeholders {S}, {T} and {R}: the fuzzer cannot guess them, and without them every
// request would end at "unknown store".
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <boost/beast/http.hpp>

#include "lib/age/age.hpp"
#include "lib/base64/base64.hpp"
#include "team-service/bounded_body.hpp"
#include "team-service/http_limits.hpp"
#include "team-service/http_request.hpp"

namespace http = boost::beast::http;
using namespace trelvik;
using namespace trelvik::team;

namespace {

constexpr const char* kBootstrap = "fuzz-bootstrap-key-0123";

struct World {
    std::filesystem::path dir;
    std::unique_ptr<DbPool> pool;
    std::unique_ptr<TeamService> service;
    std::string store, token, recipient;

    World() {
        // In memory where the system has it: the service syncs every commit.
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "team-request-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        pool = std::make_unique<DbPool>("sqlite:" + (dir / "team.db").string());
        ServiceOptions options;
        options.now = [] { return std::int64_t{1'800'000'000}; };
        service = std::make_unique<TeamService>(*pool, std::string(kBootstrap), options);
        auto identity = age::X25519Identity::generate();
        recipient = identity.recipient().text();
        std::vector<age::X25519Recipient> keys{identity.recipient()};
        secure::SecureBytes file;
        std::string text = R"({"servers":[]})";
        age::encrypt(keys, secure::as_bytes(text), file);
        ServiceRequest create{"POST",
                              {"v1", "stores"},
                              json{{"bootstrap", kBootstrap},
                                   {"name", "Betrieb"},
                                   {"memberName", "Anna"},
                                   {"recipient", recipient},
                                   {"document", base64::encode(file)}}};
        store = service->handle(create).body.value("storeId", "");
        ServiceRequest challenge{"POST", {"v1", "stores", store, "challenge"}, json{{"recipient", recipient}}};
        auto sealed = base64::decode(service->handle(challenge).body.value("challenge", ""));
        secure::SecureBytes plain;
        if (!sealed || age::decrypt(identity, *sealed, plain) != age::Error::None) std::abort();
        token.assign(plain.begin(), plain.end());
    }
    ~World() {
        service.reset();
        pool.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

World& world() {
    static World w;
    return w;
}

std::string with_names(std::string text) {
    const World& w = world();
    for (auto [name, value] :
         {std::pair<const char*, const std::string*>{"{S}", &w.store}, {"{T}", &w.token}, {"{R}", &w.recipient}}) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value->size()))
            text.replace(at, 3, *value);
    }
    return text;
}

void check(const ServiceResponse& answer) {
    if (answer.status == 500 || answer.status == 503) std::abort();
    if (answer.status >= 400 && (!answer.body.contains("code") || !answer.body.contains("error"))) std::abort();
    std::string bytes = answer_bytes(answer, true);
    if (bytes.rfind("HTTP/1.1 ", 0) != 0) std::abort();
}

// What the server does with a request, without the network.
void serve(std::string_view bytes) {
    boost::beast::error_code ec;
    http::request_parser<http::empty_body> head;
    head.header_limit(static_cast<std::uint32_t>(http_limits::kMaxHead));
    head.body_limit(boost::none);
    std::size_t used = head.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec == http::error::need_more) return;  // the server would wait for more (under its deadline)
    if (ec == http::error::header_limit) return check(head_too_large(bytes.find('\n') != std::string_view::npos));
    if (ec) return check(malformed());
    bytes.remove_prefix(used);
    auto length = head.content_length();
    RequestPlan plan =
        plan_request(head.get(), length ? std::optional<std::uint64_t>(*length) : std::nullopt, head.chunked());
    if (plan.refusal) return check(*plan.refusal);
    TeamService& service = *world().service;
    if (plan.admit_first) {
        ServiceResponse admitted = service.admit(plan.request);
        if (admitted.status != 200) return check(admitted);
    }
    http::request_parser<BoundedBody> full(std::move(head));
    full.body_limit(plan.body_limit);
    full.get().body().bound = plan.body_limit;
    while (!full.is_done() && !bytes.empty()) {
        used = full.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
        if (ec == http::error::need_more) return;
        if (ec == http::error::body_limit) return check(too_large());
        if (ec) return check(malformed());
        bytes.remove_prefix(used);
    }
    if (!full.is_done()) return;
    const auto& body = full.get().body();
    if (body.bytes.size() > plan.body_limit || body.bytes.capacity() > std::max<std::uint64_t>(plan.body_limit, 4096))
        std::abort();
    if (auto bad = take_body(plan.request, body.bytes)) return check(*bad);
    check(service.handle(plan.request));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    serve(with_names(std::string(reinterpret_cast<const char*>(data), size)));
    return 0;
}
