// The SSH key vault's list: which keys a page shows, with the servers and Git
// repositories that use each, in which order, and the status texts of a row.
// Rebuilt from the state every frame; nothing here is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

// One place that uses a key: a server's SSH access or one of its Git repositories.
struct KeyUsage {
    std::string server_id;
    std::string server_name;
    std::string repository_id;  // empty for the server's SSH access
    std::string label;          // "SSH-Zugang" or "Git: {repository}"
};

struct KeyRow {
    std::vector<KeyUsage> usages;
    trelvik::Json record;  // a copy of the key
    bool private_key_held = false;
};

// The keys the page shows, sorted by name (natural order, stable). With a scope
// server only the keys that server or one of its repositories uses.
std::vector<KeyRow> collect_key_rows(const trelvik::Json& state, const trelvik::Json* scope, std::string_view search);

// "Privat", "Öffentlich" or "Metadaten", with " · Archiv" for an archived key.
std::string key_kind_label(const KeyRow& row);
// "1 Verwendung", else "{n} Verwendungen".
std::string key_usage_count_text(std::size_t count);
// "{server} / {label}": the link of a use, also named by its release button.
std::string key_usage_link_text(const KeyUsage& usage);

// Which controls of a key take clicks. Exporting is no write and stays available
// in a read-only store; an archived key cannot be assigned.
struct KeyControls {
    bool assign = false;          // "Server / Git zuordnen"
    bool more = false;            // "Mehr"
    bool release = false;         // "Zuordnung lösen" of each use
    bool export_public = false;   // "Öffentlich exportieren": needs a public key text
    bool export_package = true;   // "Schlüsselpaket exportieren"
    bool export_private = false;  // "Privaten Schlüssel exportieren": needs the private half
};
KeyControls key_controls(const KeyRow& row, bool can_write);

// "Schlüssel hinzufügen": not on an archived server's tab.
bool key_add_enabled(const trelvik::Json* scope, bool can_write);

// The columns of the key table for an available width.
struct KeyTableLayout {
    bool wide = false;
    float status_width = 0;
    float name_width = 0;
};
KeyTableLayout key_table_layout(float available);

}  // namespace trelvik
