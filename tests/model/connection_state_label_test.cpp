/*
 * Pins the text shown for each connection state: matching is case-sensitive, so "Online" gets the
 * same fallback as the unlisted "pending", while an empty state reads like "local".
 */
#include "model/connection_state_label.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(ConnectionStateLabel, EveryKnownStateAndTheRest) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Auf diesem Gerät"},        {"local", "Auf diesem Gerät"},    {"online", "Verbunden"},
        {"offline", "Offline-Kopie"},    {"revoked", "Zugang entzogen"},   {"conflict", "Änderungen vergleichen"},
        {"Online", "Verbindung prüfen"}, {"pending", "Verbindung prüfen"},
    };
    for (const auto& [connection, label] : cases) EXPECT_EQ(connection_state_label(connection), label) << connection;
}

}  // namespace
}  // namespace trelvik
