#pragma once
#include <memory>
#include <string>

#include "team-service/db.hpp"

namespace trelvik::team {

// A PostgreSQL server reached by a libpq connection URI.
std::unique_ptr<Db> open_postgres(const std::string& uri);

}  // namespace trelvik::team
