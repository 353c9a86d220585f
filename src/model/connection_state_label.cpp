/*
 * Maps a state by exact, case-sensitive comparison to a fixed German label; the returned views
 * point at string literals, so they never dangle.
 */
#include "model/connection_state_label.hpp"

namespace trelvik {

std::string_view connection_state_label(std::string_view connection) {
    if (connection.empty() || connection == "local") return "Auf diesem Gerät";
    if (connection == "online") return "Verbunden";
    if (connection == "offline") return "Offline-Kopie";
    if (connection == "revoked") return "Zugang entzogen";
    if (connection == "conflict") return "Änderungen vergleichen";
    return "Verbindung prüfen";
}

}  // namespace trelvik
