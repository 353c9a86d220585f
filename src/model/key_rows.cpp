/*
 * Joins the keys with the places that use them. collect_key_rows first indexes servers and
 * repositories by their keyId, then filters the keys by search and scope and sorts what is left.
 * Each row owns copies of its record and usages, so it does not point back into the state. The
 * label and control functions work from such a row, while key_table_layout is plain arithmetic on
 * the width.
 */
#include "model/key_rows.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/json_helpers.hpp"
#include "model/natural_order.hpp"
#include "model/search.hpp"

namespace trelvik {

namespace {

// `holder` is the record that carries the keyId, either the server itself or one of its
// repositories; `server` supplies the id and name shown for the use. A holder without a key adds
// nothing.
void add_usage(std::unordered_map<std::string, std::vector<KeyUsage>>& uses, const trelvik::Json& holder,
               const trelvik::Json& server, std::string repository_id, std::string label) {
    const std::string_view key_id = json_str_or_empty(holder, "keyId");
    if (key_id.empty()) return;
    uses[std::string(key_id)].push_back(
        {json_string(server, "id"), json_string(server, "name"), std::move(repository_id), std::move(label)});
}

}  // namespace

std::vector<KeyRow> collect_key_rows(const trelvik::Json& state, const trelvik::Json* scope, std::string_view search) {
    std::unordered_map<std::string, std::vector<KeyUsage>> uses;
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (servers.is_array()) {
        for (const trelvik::Json& server : servers) {
            add_usage(uses, server, server, "", "SSH-Zugang");
            const trelvik::Json& repositories = json_member_or_null(server, "repositories");
            // The server's SSH use is already recorded at this point, so only the repository walk
            // is skipped.
            if (!repositories.is_array()) continue;
            for (const trelvik::Json& repository : repositories)
                add_usage(uses, repository, server, json_string(repository, "id"),
                          "Git: " + json_string(repository, "name"));
        }
    }
    const std::vector<std::string> tokens = search_tokens(search);
    // Holds views into the state's own strings, valid because the state is not changed while this
    // function runs.
    std::unordered_set<std::string_view> held;
    const trelvik::Json& private_ids = json_member_or_null(state, "privateKeyIds");
    if (private_ids.is_array()) {
        for (const trelvik::Json& id : private_ids)
            if (id.is_string()) held.insert(id.get_ref<const std::string&>());
    }
    const std::string scope_id = scope ? json_string(*scope, "id") : std::string();

    std::vector<KeyRow> rows;
    const trelvik::Json& keys = json_member_or_null(state, "keys");
    if (!keys.is_array()) return rows;
    for (const trelvik::Json& key : keys) {
        const trelvik::Json& id = json_member_or_null(key, "id");
        // Uses are indexed by text, so a key whose id is not a string could not be matched and is
        // left out.
        if (!id.is_string()) continue;
        if (!record_matches_tokens(tokens, key, {"name", "fingerprint", "purpose", "type", "publicKey"})) continue;
        KeyRow row;
        const auto found = uses.find(id.get_ref<const std::string&>());
        if (found != uses.end()) row.usages = found->second;
        // The scope selects keys, not uses: a key that passes keeps its uses on other servers too.
        if (scope && std::none_of(row.usages.begin(), row.usages.end(),
                                  [&](const KeyUsage& usage) { return usage.server_id == scope_id; }))
            continue;
        row.private_key_held = held.count(id.get_ref<const std::string&>()) > 0;
        row.record = key;
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const KeyRow& a, const KeyRow& b) {
        return natural_less(json_str_or_empty(a.record, "name"), json_str_or_empty(b.record, "name"));
    });
    return rows;
}

std::string key_kind_label(const KeyRow& row) {
    // The private half takes precedence, so a key with both halves reads "Privat".
    std::string label = row.private_key_held                                  ? "Privat"
                        : !json_str_or_empty(row.record, "publicKey").empty() ? "Öffentlich"
                                                                              : "Metadaten";
    if (json_flag(row.record, "archived")) label += " · Archiv";
    return label;
}

std::string key_usage_count_text(std::size_t count) {
    return count == 1 ? std::string("1 Verwendung") : std::to_string(count) + " Verwendungen";
}

std::string key_usage_link_text(const KeyUsage& usage) { return usage.server_name + " / " + usage.label; }

// export_package is not set here and keeps its default of true, whatever the row or the write
// permission.
KeyControls key_controls(const KeyRow& row, bool can_write) {
    KeyControls controls;
    controls.assign = can_write && !json_flag(row.record, "archived");
    controls.more = can_write;
    controls.release = can_write;
    controls.export_public = !json_str_or_empty(row.record, "publicKey").empty();
    controls.export_private = row.private_key_held;
    return controls;
}

// Without a scope server only the write permission counts.
bool key_add_enabled(const trelvik::Json* scope, bool can_write) {
    return can_write && !(scope && json_flag(*scope, "archived"));
}

KeyTableLayout key_table_layout(float available) {
    KeyTableLayout layout;
    layout.wide = available >= 570;
    layout.status_width = std::clamp(0.24f * available, 135.0f, 230.0f);
    // In the wide layout at least 130 remains beside name and status. At 600 the status takes 144
    // and the name min(330, 326) = 326; at 1000 the status is capped at 230 and the name gets 550.
    // In the narrow layout the name takes the full width.
    layout.name_width = layout.wide ? std::min(0.55f * available, available - layout.status_width - 130) : available;
    return layout;
}

}  // namespace trelvik
