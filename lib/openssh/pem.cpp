#include "lib/openssh/pem.hpp"

#include "lib/base64/base64.hpp"

namespace trelvik::openssh {
namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::size_t kLineWidth = 70;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next line without its LF or CRLF ending; false at the end of the text.
bool next_line(std::string_view& text, std::string_view& line) {
    if (text.empty()) return false;
    std::size_t lf = text.find('\n');
    line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
}

}  // namespace

std::optional<secure::SecureBytes> unarmor_private_key(std::string_view pem) {
    while (!pem.empty() && is_space(pem.front())) pem.remove_prefix(1);
    while (!pem.empty() && is_space(pem.back())) pem.remove_suffix(1);
    std::string_view line;
    if (!next_line(pem, line) || line != kBegin) return std::nullopt;
    secure::SecureString body;
    body.reserve(pem.size());
    bool ended = false;
    while (next_line(pem, line)) {
        if (line == kEnd) {
            ended = true;
            break;
        }
        body.append(line);
    }
    if (!ended || !pem.empty()) return std::nullopt;
    return base64::decode(body.view());
}

secure::SecureString armor_private_key(std::span<const std::uint8_t> container) {
    secure::SecureString encoded = base64::encode_secure(container);
    std::string_view rest = encoded.view();
    secure::SecureString out;
    out.reserve(kBegin.size() + kEnd.size() + 2 + rest.size() + rest.size() / kLineWidth + 1);
    out.append(kBegin);
    out.push_back('\n');
    while (!rest.empty()) {
        std::string_view chunk = rest.substr(0, kLineWidth);
        out.append(chunk);
        out.push_back('\n');
        rest.remove_prefix(chunk.size());
    }
    out.append(kEnd);
    out.push_back('\n');
    return out;
}

}  // namespace trelvik::openssh
