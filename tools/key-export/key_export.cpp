#include "tools/key-export/key_export.hpp"

#include "lib/json/request_reader.hpp"
#include "lib/json/utf8.hpp"
#include "lib/openssh/kdf_limits.hpp"
#include "lib/openssh/export.hpp"
#include "lib/openssh/pem.hpp"
#include "lib/openssh/private_key.hpp"

namespace trelvik::key_export {
namespace {

const json::Member kRequest[] = {
    {"pem", json::Kind::secret},
    {"oldPassword", json::Kind::secret},
    {"password", json::Kind::secret},
};

Outcome fail(std::string message) {
    Outcome out;
    out.error = std::move(message);
    return out;
}

}  // namespace

Outcome run_key_export(std::span<const std::uint8_t> request) {
    std::string_view text = secure::as_text(request);
    if (!json::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");

    json::ParseResult parsed = json::parse_request(text, kRequest);
    if (!parsed.ok()) return fail(parsed.error);
    const json::Request& req = *parsed.request;

    if (!openssh::export_passphrase_fits(req.secret("password").view())) return fail(kPassphraseLength);

    auto binary = openssh::unarmor_private_key(req.secret("pem").view());
    if (!binary) return fail(kNotOpenSsh);
    auto container = openssh::read_container(*binary);
    if (!container) return fail(kNotOpenSsh);
    // A file may ask for any amount of work; refuse more than real files ever ask for.
    if (auto costly = openssh::container_cost_error(*container); !costly.empty()) return fail(costly);

    // An unencrypted key never looks at the old passphrase, and a fault in its private
    // section is a fault of the key text, not of a passphrase.
    auto key = openssh::open_private_key(*container, req.secret("oldPassword").bytes());
    if (!key) return fail(container->encrypted() ? kWrongPassphrase : kNotOpenSsh);

    std::string error;
    auto pem = openssh::export_private_key(*key, req.secret("password").bytes(), error);
    if (!pem) return fail(error);

    Outcome out;
    out.pem = std::move(*pem);
    return out;
}

}  // namespace trelvik::key_export
