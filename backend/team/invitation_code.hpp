#pragma once
// The invitation code an admin hands to a new member: the service address, the store,
// the invitation and a random secret whose hash the service checks. The person
// compares the code's SHA-256 (its fingerprint) before joining.
#include <optional>
#include <string>
#include <string_view>

namespace trelvik::backend::team {

struct InvitationCode {
    std::string address, store, invitation, secret;
};

std::string format_code(const InvitationCode& code);
std::optional<InvitationCode> parse_code(std::string_view text);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);
std::string random_hex(std::size_t bytes);

inline constexpr std::string_view kBadCodeText =
    "Der Einladungscode ist unvollständig oder beschädigt. Bitte den ganzen Code einfügen.";

}  // namespace trelvik::backend::team
