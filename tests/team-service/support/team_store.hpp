#pragma once
// The shared store the team suites start from, created through a real backend.
#include <string>

#include "tests/backend/support/backend_client.hpp"
#include "tests/team-service/support/service_process.hpp"

namespace trelvik::testing {

struct OpenedStore {
    std::string profile_id;
    json state;  // the owner's state right after opening
};

// The owner "Anna" creates the store "Betrieb" on the service at `address` from a fresh
// profile, with or without a copy of the local data, and opens it.
inline OpenedStore create_and_open_store(BackendProcess& owner, const std::string& address, bool share_local = false) {
    json profile = owner.result("team-prepare");
    owner.result("team-create", {{"profileId", profile["id"]},
                                 {"address", address},
                                 {"name", "Betrieb"},
                                 {"memberName", "Anna"},
                                 {"bootstrap", kServiceBootstrap},
                                 {"shareLocal", share_local},
                                 {"confirmed", true}});
    json state = owner.result("team-select", {{"id", profile["id"]}, {"offline", false}});
    return {profile["id"].get<std::string>(), std::move(state)};
}

}  // namespace trelvik::testing
