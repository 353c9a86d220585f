/*
 * Builds the application's view of the stored team profiles by copying chosen members into new
 * objects, and adds whether this device holds a copy of the store.
 */
#include "backend/team/profiles.hpp"

#include "backend/team/team_session.hpp"

namespace trelvik::backend::team {

// Members are named one by one, so a new member of the stored profile stays out of the view until
// it is listed here.
Json public_profile(const Json& p, const std::filesystem::path& data_dir) {
    auto text = [&](const char* key) { return to_text(text_member(p, key).value_or("")); };
    return Json{{"id", text("id")},
                {"name", text("name")},
                {"address", text("address")},
                {"joined", is_true(p, "joined")},
                {"cached", TeamSession::has_copy(data_dir, plain(text("id")))},
                {"pending", text("pending")},
                {"pendingInventory", is_true(p, "pendingInventory")},
                {"revoked", is_true(p, "revoked")},
                {"recipient", text("recipient")},
                {"memberName", text("memberName")}};
}

Json public_profiles(const Json& local_doc, const std::filesystem::path& data_dir) {
    Json out = Json::array();
    // A missing or malformed list gives an empty array, not an error.
    if (const Json* list = member(local_doc, kProfilesMember); list && list->is_array())
        for (const auto& p : *list) out.push_back(public_profile(p, data_dir));
    return out;
}

}  // namespace trelvik::backend::team
