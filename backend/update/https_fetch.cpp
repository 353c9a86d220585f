/*
 * Downloads one URL into memory with a blocking libcurl transfer and turns the outcome into bytes
 * or an exception. While curl_easy_perform runs, libcurl hands received data to on_data and calls
 * on_progress, and both reach the call's own Transfer through a void pointer. Either can end the
 * transfer early; the checks afterwards read the Transfer and the stop token to tell why it ended.
 */
#include "backend/update/https_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "backend/service/method_registry.hpp"
#include "backend/store/store_error.hpp"
#include "backend/update/update_feed.hpp"

namespace trelvik::backend::update {

namespace {

struct Transfer {
    std::vector<std::uint8_t> body;
    std::uint64_t limit = 0;
    bool too_large = false;
    const std::stop_token* stop = nullptr;
};

// A short count makes libcurl report only a general write error, so too_large keeps the real
// reason. Exactly `limit` bytes still pass: with 1,048,576 allowed and 1,048,000 held, 576 more
// are kept and 577 end the transfer.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t->body.size() + n > t->limit) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    t->body.insert(t->body.end(), data, data + n);
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->stop->stop_requested() ? 1 : 0;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

std::vector<std::uint8_t> fetch_https(const std::string& url, const FetchOptions& options,
                                      const std::stop_token& stop) {
    // The first calls may come from several threads at once, and libcurl's global setup must run
    // only once.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) throw MethodError("Die Update-Quelle kann nicht abgefragt werden.");
    Transfer t;
    t.limit = options.max_bytes;
    t.stop = &stop;
    char error[CURL_ERROR_SIZE] = {};
    const std::string agent = "Trelvik Pro/" + std::string(kAppVersion);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // Connecting gets at most 15 seconds of the whole time: 30,000 ms gives 15,000, while 5,000
    // stays 5,000.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<std::int64_t>(options.timeout.count(), 15'000)));
    // This refuses a body whose declared size is too large; on_data covers one that declares none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // libcurl calls the progress function only while NOPROGRESS is off; without this line a stop
    // would go unnoticed during the transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    CURLcode result = curl_easy_perform(c);
    // Comes first because a stop also makes libcurl return an error, which would otherwise be
    // reported as an unreachable source.
    if (stop.stop_requested()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
    if (t.too_large || result == CURLE_FILESIZE_EXCEEDED)
        throw MethodError("Die Antwort der Update-Quelle ist größer als erwartet und wurde verworfen.");
    if (result == CURLE_OPERATION_TIMEDOUT)
        throw MethodError("Die Update-Quelle hat nicht rechtzeitig geantwortet. Bitte später erneut versuchen.");
    if (result == CURLE_UNSUPPORTED_PROTOCOL) throw MethodError("Die Update-Quelle ist nur über HTTPS erlaubt.");
    if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE)
        throw MethodError("Das Zertifikat der Update-Quelle ist nicht vertrauenswürdig. Es wurde nichts geladen.");
    if (result != CURLE_OK)
        throw MethodError("Die Update-Quelle ist nicht erreichbar (" +
                          std::string(error[0] != '\0' ? error : curl_easy_strerror(result)) + ").");
    // libcurl counts a 404 page as a successful transfer, so the status, after redirects that of
    // the last response, is checked separately.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        throw MethodError("Die Update-Quelle antwortete mit dem HTTP-Status " + std::to_string(status) + ".");
    return std::move(t.body);
}

}  // namespace trelvik::backend::update
