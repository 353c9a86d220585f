#pragma once
// Wiping every text inside a JSON value (nlohmann::json or a type of the same
// family). Header-only, so that lib/ itself needs no JSON library.
#include "lib/secure/secure_memory.hpp"

namespace trelvik::secure {

// Zeroes every string inside the value, object keys included, then makes it null.
template <class BasicJson>
void wipe_json(BasicJson& value) {
    if (value.is_string()) {
        wipe(value.template get_ref<typename BasicJson::string_t&>());
    } else if (value.is_array()) {
        for (auto& item : value) wipe_json(item);
    } else if (value.is_object()) {
        // Keys are const inside the map; take each entry out to reach its key.
        auto& object = value.template get_ref<typename BasicJson::object_t&>();
        while (!object.empty()) {
            auto node = object.extract(object.begin());
            wipe_json(node.mapped());
            wipe(node.key());
        }
    }
    value = nullptr;
}

}  // namespace trelvik::secure
