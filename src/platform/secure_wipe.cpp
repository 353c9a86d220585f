#include "platform/secure_wipe.hpp"

#include <openssl/crypto.h>

namespace trelvik {

void wipe_text(std::string& text) noexcept {
    // capacity() covers the short-string buffer inside the object as well.
    if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

void wipe_bytes(std::vector<char>& bytes) noexcept {
    if (bytes.capacity() > 0) OPENSSL_cleanse(bytes.data(), bytes.capacity());
    bytes.clear();
}

void wipe_bytes(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

void wipe_json(nlohmann::json& value) {
    if (value.is_string()) {
        wipe_text(value.get_ref<std::string&>());
    } else if (value.is_array()) {
        for (auto& item : value) wipe_json(item);
    } else if (value.is_object()) {
        // Keys are const inside the map; take each entry out to reach its key.
        auto& object = value.get_ref<nlohmann::json::object_t&>();
        while (!object.empty()) {
            auto node = object.extract(object.begin());
            wipe_json(node.mapped());
            wipe_text(node.key());
        }
    }
    value = nullptr;
}

}  // namespace trelvik
