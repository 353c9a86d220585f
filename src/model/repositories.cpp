/*
 * Both functions hand out pointers into the JSON passed to them and copy no record, so a result
 * holds only while that document lives unchanged. The list is filtered before it is sorted, so
 * names are compared among the matches alone.
 */
#include "model/repositories.hpp"

#include <algorithm>

#include "model/json_helpers.hpp"
#include "model/natural_order.hpp"
#include "model/search.hpp"

namespace trelvik {

std::vector<const trelvik::Json*> filtered_repositories(const trelvik::Json& repositories, std::string_view query) {
    std::vector<const trelvik::Json*> kept;
    if (!repositories.is_array()) return kept;
    const std::vector<std::string> tokens = search_tokens(query);
    for (const trelvik::Json& repository : repositories)
        if (record_matches_tokens(tokens, repository, {"name", "remote", "path", "branch", "account", "notes"}))
            kept.push_back(&repository);
    std::stable_sort(kept.begin(), kept.end(), [](const trelvik::Json* a, const trelvik::Json* b) {
        return natural_less(json_str_or_empty(*a, "name"), json_str_or_empty(*b, "name"));
    });
    return kept;
}

const trelvik::Json* repository_key(const trelvik::Json& state, const trelvik::Json& repository) {
    const trelvik::Json* key_id = json_member(repository, "keyId");
    // A null keyId must stop here: compared further down, it would equal the null that stands for
    // a missing "id" and pick a key without one.
    if (!key_id || key_id->is_null()) return nullptr;
    const trelvik::Json* keys = json_member(state, "keys");
    if (!keys || !keys->is_array()) return nullptr;
    for (const trelvik::Json& key : *keys)
        if (json_equal(json_member_or_null(key, "id"), *key_id)) return &key;
    return nullptr;
}

}  // namespace trelvik
