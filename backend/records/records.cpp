/*
 * Finds, removes and creates records in JSON lists; a search walks the list from the front and
 * takes the first record with an equal id.
 */
#include "backend/records/records.hpp"

#include <cstdio>

#include <openssl/rand.h>

namespace trelvik::backend {

std::string new_record_id() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no randomness");
    // The high four bits become the UUID version, 4: 0xAB turns into 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // The top two bits become the UUID variant, binary 10: 0xC5 turns into 0x85.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

Json* find_record(Json& list, const Json& id) {
    if (!list.is_array()) return nullptr;
    for (auto& r : list)
        if (r.is_object() && r.contains("id") && r["id"] == id) return &r;
    return nullptr;
}

// The list is only read through the cast: contains() is asked first, so r["id"] does not add a
// member.
const Json* find_record(const Json& list, const Json& id) { return find_record(const_cast<Json&>(list), id); }

bool erase_record(Json& list, const Json& id) {
    if (!list.is_array()) return false;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->is_object() && it->contains("id") && (*it)["id"] == id) {
            // erase makes the iterator invalid, so the walk has to end here.
            list.erase(it);
            return true;
        }
    }
    return false;
}

Json new_server_record(Json fields, const Json& id, std::string_view today, std::string_view history_text) {
    Json server = std::move(fields);
    // Set after the move, so these members replace those of the same name in fields.
    server["id"] = id;
    server["favorite"] = false;
    server["archived"] = false;
    for (const char* list : {"notes", "reminders", "repositories"}) server[list] = Json::array();
    server["history"] = Json::array({Json{{"date", to_text(today)}, {"text", to_text(history_text)}}});
    return server;
}

}  // namespace trelvik::backend
