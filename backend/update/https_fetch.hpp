#pragma once
// Fetching one file over HTTPS with libcurl: HTTPS only (redirects too), the peer's
// certificate checked, a size limit, a time limit, and an end as soon as the store
// is locked. Every failure is a MethodError with a German text.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace trelvik::backend::update {

struct FetchOptions {
    std::chrono::milliseconds timeout{30'000};
    std::uint64_t max_bytes = 1024 * 1024;
    // Certificates to trust instead of the system's (a test's own authority).
    std::filesystem::path ca_file;
};

std::vector<std::uint8_t> fetch_https(const std::string& url, const FetchOptions& options, const std::stop_token& stop);

}  // namespace trelvik::backend::update
