// OpenSSH private key files from outside: the PEM armour (or the bare container), the
// container, the cost checks, opening it with and without the passphrase, and writing an
// opened key again. bcrypt runs for files of at most two rounds here (the corpus keys are
// made so); a file of more is read and checked but not opened, so a run stays fast.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/openssh/kdf_limits.hpp"
#include "lib/openssh/key_cipher.hpp"
#include "lib/openssh/pem.hpp"
#include "lib/openssh/private_key.hpp"

namespace openssh = trelvik::openssh;
using trelvik::secure::SecureBytes;

namespace {

constexpr std::string_view kPassphrase = "passwort";
constexpr std::uint32_t kMaxRoundsHere = 2;
constexpr std::string_view kCiphers[] = {
    "aes128-ctr",
    "aes192-ctr",
    "aes256-ctr",
    "aes128-cbc",
    "aes256-cbc",
    "3des-cbc",
    "aes128-gcm@openssh.com",
    "aes256-gcm@openssh.com",
    "chacha20-poly1305@openssh.com",
};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
std::span<const std::uint8_t> bytes_of(const SecureBytes& bytes) { return {bytes.data(), bytes.size()}; }

bool same_key(const openssh::PrivateKey& a, const openssh::PrivateKey& b) {
    return a.public_blob == b.public_blob && a.record == b.record && a.comment == b.comment;
}

// What was opened is written again, plain and under a new passphrase, and reads back the same.
void write_again(const openssh::PrivateKey& key, std::size_t choice) {
    const auto plain = openssh::plain_private_key(key);
    if (!plain) std::abort();
    const auto plain_container = openssh::read_container(bytes_of(*plain));
    if (!plain_container || plain_container->encrypted()) std::abort();
    const auto reopened = openssh::open_private_key(*plain_container, {});
    if (!reopened || !same_key(*reopened, key)) std::abort();

    std::string error;
    const std::string_view cipher = kCiphers[choice % std::size(kCiphers)];
    const auto sealed = openssh::seal_private_key(key, bytes_of("neu"), cipher, 1, error);
    if (!sealed) std::abort();
    const auto armored = openssh::armor_private_key(bytes_of(*sealed));
    const auto unarmored = openssh::unarmor_private_key(armored.view());
    if (!unarmored || *unarmored != *sealed) std::abort();
    const auto sealed_container = openssh::read_container(bytes_of(*unarmored));
    if (!sealed_container || sealed_container->cipher != cipher) std::abort();
    const auto unsealed = openssh::open_private_key(*sealed_container, bytes_of("neu"));
    if (!unsealed || !same_key(*unsealed, key)) std::abort();
    // Under an authenticated cipher another passphrase never opens it.
    if (openssh::find_cipher(cipher)->auth_size > 0 && openssh::open_private_key(*sealed_container, bytes_of("alt")))
        std::abort();
}

void open(const openssh::KeyContainer& container, std::size_t choice) {
    const std::string cost = openssh::container_cost_error(container);
    if (container.kdf == "bcrypt" && container.rounds > openssh::kMaxBcryptRounds && cost.empty()) std::abort();
    if (container.encrypted() && container.kdf == "bcrypt" && container.rounds > kMaxRoundsHere) return;
    for (std::string_view passphrase : {kPassphrase, std::string_view()}) {
        const auto key = openssh::open_private_key(container, bytes_of(passphrase));
        if (!key) continue;
        if (!cost.empty() || key->public_blob != container.public_blob) std::abort();
        write_again(*key, choice);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)openssh::pem_cost_error(text);
    const auto unarmored = openssh::unarmor_private_key(text);
    if (unarmored) {
        // The armour this reader accepts is canonical Base64: written again, it reads the same.
        const auto again = openssh::unarmor_private_key(openssh::armor_private_key(bytes_of(*unarmored)).view());
        if (!again || *again != *unarmored) std::abort();
    }
    const std::span<const std::uint8_t> container_bytes =
        unarmored ? bytes_of(*unarmored) : std::span<const std::uint8_t>(data, size);
    if (const auto container = openssh::read_container(container_bytes)) open(*container, size);
    return 0;
}
