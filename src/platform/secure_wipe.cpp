#include "platform/secure_wipe.hpp"

#include <openssl/crypto.h>

namespace trelvik {

void wipe_string(std::string& text) {
    // Small strings live inside the object itself; capacity() covers both cases.
    text.resize(text.capacity());
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void wipe_bytes(std::vector<char>& bytes) {
    bytes.resize(bytes.capacity());
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

void wipe_bytes(void* data, std::size_t size) {
    if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

void wipe_json(nlohmann::json& value) {
    if (value.is_string()) {
        wipe_string(value.get_ref<std::string&>());
    } else if (value.is_array()) {
        for (auto& item : value) wipe_json(item);
    } else if (value.is_object()) {
        // Keys are const inside the map; move each pair out to reach them.
        auto& object = value.get_ref<nlohmann::json::object_t&>();
        while (!object.empty()) {
            auto node = object.extract(object.begin());
            wipe_json(node.mapped());
            wipe_string(node.key());
        }
    }
    value = nullptr;
}

}  // namespace trelvik
