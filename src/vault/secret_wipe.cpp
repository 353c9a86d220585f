/*
 * Zeros a string's whole buffer with OPENSSL_cleanse, which compilers do not optimise away.
 */
#include "vault/secret_wipe.hpp"

#include <openssl/crypto.h>

namespace trelvik {

void wipe_string(std::string& text) noexcept {
    if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

}  // namespace trelvik
