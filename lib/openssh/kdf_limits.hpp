#pragma once
// Caps on the cost fields that private key files carry. A key file names the work its
// passphrase derivation takes; without a cap a crafted file of a few hundred bytes keeps
// a program busy for hours. Every cap lies far above what real files use and is checked
// before any derivation runs. The texts are German, for the user.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/openssh/private_key.hpp"

namespace trelvik::openssh {

// bcrypt rounds of an OpenSSH key file (ssh-keygen writes 16 unless told otherwise).
inline constexpr std::uint32_t kMaxBcryptRounds = 1024;
// PBKDF2 and PKCS#5/PKCS#12 PBE iterations of an encrypted PKCS#8 key (OpenSSL writes
// 2,048, current guidance for PBKDF2 is some 600,000).
inline constexpr std::uint64_t kMaxPbkdfIterations = 5'000'000;
// scrypt of an encrypted PKCS#8 key (OpenSSL writes N = 2^14, r = 8, p = 1).
inline constexpr int kMaxScryptLogN = 20;
inline constexpr std::uint64_t kMaxScryptR = 32;
inline constexpr std::uint64_t kMaxScryptP = 16;

// "" when the container's key derivation is within the caps (or it has none), else the
// message that refuses the file.
std::string container_cost_error(const KeyContainer& container);

// The same for every "ENCRYPTED PRIVATE KEY" block (PKCS#8) of a PEM text. Other blocks
// carry no cost field (the older "Proc-Type: 4,ENCRYPTED" form derives with one fixed
// MD5 step) and pass; so does a block that does not parse, which the key reader refuses.
std::string pem_cost_error(std::string_view pem_text);

}  // namespace trelvik::openssh
