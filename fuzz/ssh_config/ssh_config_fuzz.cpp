// The SSH client configuration a user pastes for the server import: whatever the text,
// the hosts stay within the output limit, each alias once, none a pattern or empty, each
// with an address and a port number, the warnings stay short, and a text in UTF-8 gives
// texts in UTF-8.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "backend/imports/ssh_config.hpp"
#include "lib/json/utf8.hpp"

namespace backend = trelvik::backend;

namespace {

void check(std::string_view text, std::size_t limit) {
    const backend::SshConfig config = backend::parse_ssh_config(text, limit);
    if (config.warnings.lines.size() > backend::WarningList::kShown) std::abort();
    if (config.warnings.lines.size() < backend::WarningList::kShown && config.warnings.more != 0) std::abort();
    if (!config.error.empty()) {
        if (!config.hosts.empty() || !config.warnings.lines.empty() || config.warnings.more != 0) std::abort();
        return;
    }
    const bool utf8 = trelvik::json::is_valid_utf8(text);
    std::size_t used = 0;
    std::set<std::string> names;
    for (const auto& host : config.hosts) {
        if (!names.insert(host.name).second) std::abort();
        if (host.name.find_first_of("*?") != std::string::npos || host.name.starts_with('!')) std::abort();
        if (host.name.empty() || host.host.empty() || host.port < 1 || host.port > 65535) std::abort();
        used += host.name.size() + host.host.size() + host.user.size() + host.identity_file.size();
        if (utf8 && !(trelvik::json::is_valid_utf8(host.name) && trelvik::json::is_valid_utf8(host.host) &&
                      trelvik::json::is_valid_utf8(host.user) && trelvik::json::is_valid_utf8(host.identity_file)))
            std::abort();
    }
    if (used > limit) std::abort();
    if (utf8)
        for (const auto& line : config.warnings.lines)
            if (!trelvik::json::is_valid_utf8(line)) std::abort();
    if (utf8 && !trelvik::json::is_valid_utf8(config.warnings.text())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, backend::kMaxSshConfigOutputBytes);
    // A small limit, which short texts reach too.
    check(text, 300);
    return 0;
}
