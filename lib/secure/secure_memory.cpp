#include "lib/secure/secure_memory.hpp"

#include <openssl/crypto.h>

namespace trelvik::secure {

void wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

void wipe(std::string& text) noexcept {
  // capacity() excludes the terminator's slot; wipe it too.
  wipe(text.data(), text.capacity() + 1);
  text.clear();
}

void wipe(std::vector<std::uint8_t>& bytes) noexcept {
  wipe(bytes.data(), bytes.capacity());
  bytes.clear();
}

}  // namespace trelvik::secure
