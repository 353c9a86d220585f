/*
 * Zeroes memory through OpenSSL; a null or empty range is left alone.
 */
#include "lib/secure_memory.hpp"

#include <openssl/crypto.h>

namespace trelvik {

void secure_wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

}  // namespace trelvik
