// Overwriting memory that held secrets before it is released. Every request and
// reply line can carry a passphrase or a revealed password, so the buffers that
// held them are cleared over their whole capacity, not just their length.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trelvik {

// Zeroes the whole allocation (size and reserved capacity), then empties it.
void wipe_text(std::string& text) noexcept;
void wipe_bytes(std::vector<char>& bytes) noexcept;
void wipe_bytes(void* data, std::size_t size) noexcept;

// Zeroes every string inside a JSON value, keys included, then makes it null.
void wipe_json(nlohmann::json& value);

}  // namespace trelvik
