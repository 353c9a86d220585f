#include "backend/team/team_client.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace trelvik::backend::team {

namespace {

struct Parsed {
    std::string scheme, host;
};

std::optional<Parsed> parse_address(std::string_view address) {
    Parsed out;
    auto sep = address.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    out.scheme = std::string(address.substr(0, sep));
    std::string_view rest = address.substr(sep + 3);
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        if (rest.substr(slash) != "/") return std::nullopt;
        rest = rest.substr(0, slash);
    }
    if (rest.empty()) return std::nullopt;
    if (rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = std::string(rest.substr(1, close - 1));
    } else {
        out.host = std::string(rest.substr(0, rest.find(':')));
    }
    for (char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == '@' || c == '?' || c == '#') return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> address_problem(std::string_view address) {
    auto parsed = parse_address(address);
    if (!parsed || parsed->host.empty() || (parsed->scheme != "https" && parsed->scheme != "http"))
        return "Die Adresse des Teamdienstes muss mit https:// beginnen, zum Beispiel https://team.example.org:8443.";
    bool loopback = parsed->host == "localhost" || parsed->host == "::1" || parsed->host.rfind("127.", 0) == 0;
    if (parsed->scheme == "http" && !loopback) return "Außerhalb dieses Geräts ist HTTPS erforderlich.";
    return std::nullopt;
}

std::string ServiceReply::code() const {
    auto c = text_member(body, "code");
    return c ? std::string(*c) : std::string();
}

std::string ServiceReply::error() const {
    if (!failure.empty()) return failure;
    if (status == 0) return std::string(kUnreachableText);
    if (auto e = text_member(body, "error")) return std::string(*e);
    return "Der Teamdienst hat die Anfrage abgelehnt (HTTP " + std::to_string(status) + ").";
}

namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Handle = std::unique_ptr<CURL, CurlFree>;

// Idle transfer handles, each with the connections it keeps open: a call takes one and
// gives it back, so that the next call to the same service reuses the connection (no
// new TCP and TLS handshake per request). Calls at once each get a handle of their own.
class HandlePool {
public:
    Handle take() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!idle_.empty()) {
                Handle h = std::move(idle_.back());
                idle_.pop_back();
                return h;
            }
        }
        static std::once_flag init;
        std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        return Handle(curl_easy_init());
    }
    void give_back(Handle h) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (idle_.size() < kMaxIdle) idle_.push_back(std::move(h));
    }

private:
    static constexpr std::size_t kMaxIdle = 8;
    std::mutex mutex_;
    std::vector<Handle> idle_;
};

HandlePool& handles() {
    static HandlePool* pool = new HandlePool;  // lives to the end: calls may run at exit
    return *pool;
}

// The answer as it arrives, counted: one without a length, or in chunks, is ended at
// the bound as well as one that announces its length.
struct Receiving {
    std::string body;
    bool too_large = false;
    const std::stop_token* stop = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& in = *static_cast<Receiving*>(user);
    const std::size_t n = size * count;
    if (n > kMaxAnswerBytes - in.body.size()) {
        in.too_large = true;
        return 0;  // ends the transfer
    }
    in.body.append(data, n);
    return n;
}

// Called by libcurl at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& in = *static_cast<Receiving*>(user);
    return in.stop->stop_requested() ? 1 : 0;
}

// Headers hold the session token: wiped before they are freed.
struct HeaderList {
    curl_slist* list = nullptr;
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
    ~HeaderList() {
        for (curl_slist* h = list; h != nullptr; h = h->next) secure::wipe(h->data, std::strlen(h->data));
        curl_slist_free_all(list);
    }
};

}  // namespace

ServiceReply TeamClient::call(std::string_view verb, const std::string& path, const Json* body,
                              std::string_view bearer) const {
    ServiceReply out;
    std::string base = address_;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (!parse_address(base)) return out;
    Handle handle = handles().take();
    if (!handle) return out;
    CURL* c = handle.get();
    // A handle from the pool forgets the last call's options but keeps its connections.
    curl_easy_reset(c);
    std::string url = base + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // A private certificate authority for a service inside the team's network.
    if (const char* ca = std::getenv("TRELVIK_TEAM_CA_FILE"); ca != nullptr && *ca != '\0')
        curl_easy_setopt(c, CURLOPT_CAINFO, ca);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5'000L);
    // As before: no bound on the whole call, but 60 s without a byte ends it.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    HeaderList headers;
    if (!bearer.empty()) {
        std::string line = "Authorization: Bearer " + std::string(bearer);
        headers.add(line);
        secure::wipe(line);
    }
    headers.add("Expect:");  // no 100-continue round trip for a large document
    std::string text;
    if (verb == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        text = body ? plain(dump(*body)) : std::string();
        headers.add("Content-Type: application/json");
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, text.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
        if (verb != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::string(verb).c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    Receiving received;
    received.stop = &stop_;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &received);
    CURLcode result = stop_.stop_requested() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(c);
    secure::wipe(text);
    long status = 0;
    if (result == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A connection left in the middle of an answer is not reused.
    if (result == CURLE_OK) handles().give_back(std::move(handle));
    if (result == CURLE_ABORTED_BY_CALLBACK || stop_.stop_requested()) {
        out.failure = std::string(kCallStoppedText);
        return out;
    }
    if (received.too_large || result == CURLE_FILESIZE_EXCEEDED) {
        out.failure = std::string(kAnswerTooLargeText);
        return out;
    }
    if (result != CURLE_OK || status == 0) return out;
    out.status = static_cast<int>(status);
    out.body = Json::parse(received.body, nullptr, false);
    if (!out.body.is_object()) out.body = Json::object();
    return out;
}

}  // namespace trelvik::backend::team
