#pragma once
#include <memory>
#include <string>

#include "team-service/db.hpp"

namespace trelvik::team {

// The embedded default: one file, written ahead (WAL) and synced on every commit, so a
// write the service confirmed survives a killed process.
std::unique_ptr<Db> open_sqlite(const std::string& path);

}  // namespace trelvik::team
