/*
 * Checks an export passphrase's length and turns a private key into PEM text by sealing it, then
 * armoring the result.
 */
#include "lib/openssh/export.hpp"

#include "lib/json/utf8.hpp"
#include "lib/openssh/pem.hpp"

namespace trelvik::openssh {

bool export_passphrase_fits(std::string_view passphrase) noexcept {
    auto length = json::count_scalars(passphrase);
    // length is tested first because invalid UTF-8 has no count; twelve umlauts pass as 12, not
    // 24.
    return length && *length >= kExportPassphraseMin && *length <= kExportPassphraseMax;
}

std::optional<secure::SecureString> export_private_key(const PrivateKey& key, std::span<const std::uint8_t> passphrase,
                                                       std::string& error) {
    auto sealed = seal_private_key(key, passphrase, kExportCipher, kExportRounds, error);
    if (!sealed) return std::nullopt;
    return armor_private_key(*sealed);
}

}  // namespace trelvik::openssh
