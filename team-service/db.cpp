/*
 * Reads cells as the type the caller asks for, whichever form the engine delivered, and picks the
 * engine by the address's prefix.
 */
#include "team-service/db.hpp"

#include "team-service/postgres_db.hpp"
#include "team-service/sqlite_db.hpp"

namespace trelvik::team {

std::int64_t DbRow::integer(std::size_t i) const {
    const auto& cell = cells.at(i);
    if (auto* n = std::get_if<std::int64_t>(&cell)) return *n;
    if (auto* s = std::get_if<std::string>(&cell)) {
        // Text that is no number or overflows ends in the same DbError as a null cell.
        try {
            return std::stoll(*s);
        } catch (const std::exception&) {
        }
    }
    throw DbError("Unerwarteter Wert in der Datenbank des Teamdienstes.");
}

std::string DbRow::text(std::size_t i) const {
    const auto& cell = cells.at(i);
    if (auto* s = std::get_if<std::string>(&cell)) return *s;
    if (auto* n = std::get_if<std::int64_t>(&cell)) return std::to_string(*n);
    // Null reads as empty text, while integer() throws on it; is_null() tells null from empty.
    return {};
}

std::unique_ptr<Db> open_db(const std::string& address) {
    if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0) return open_postgres(address);
    std::string path = address.rfind("sqlite:", 0) == 0 ? address.substr(7) : address;
    if (path.empty()) throw DbError("Keine Datenbank angegeben.");
    return open_sqlite(path);
}

}  // namespace trelvik::team
