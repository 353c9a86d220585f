#pragma once
// Wiping every text inside a JSON value (the JSON tree, whose objects are sorted vectors
// with keys that can be written). Header-only.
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
        auto& object = value.template get_ref<typename BasicJson::object_t&>();
        for (auto& [key, item] : object) {
            wipe_json(item);
            wipe(key);
        }
        object.clear();
    }
    value = nullptr;
}

}  // namespace trelvik::secure
