#pragma once
// The team service's rules, apart from HTTP: one call per request, every state in the
// database, so that several instances can serve one database. The service never sees
// a store's contents: documents arrive and leave as age files sealed by the members.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "team-service/db.hpp"

namespace trelvik::team {

using nlohmann::json;

struct ServiceRequest {
    std::string verb;               // "GET", "POST", "PUT", "DELETE"
    std::vector<std::string> path;  // "/v1/stores/abc" → {"v1", "stores", "abc"}
    json body = json::object();
    std::string bearer;                 // session token, empty when none
    std::optional<std::int64_t> known;  // GET: the revision the caller already holds
};

struct ServiceResponse {
    int status = 200;
    json body = json::object();
};

// Connections handed out one per request; each engine connection serves one thread.
class DbPool {
public:
    explicit DbPool(std::string address) : address_(std::move(address)) {}
    class Lease {
    public:
        Lease(DbPool& pool, std::unique_ptr<Db> db) : pool_(pool), db_(std::move(db)) {}
        ~Lease() { pool_.give_back(std::move(db_)); }
        Db& operator*() { return *db_; }
        Db* operator->() { return db_.get(); }

    private:
        DbPool& pool_;
        std::unique_ptr<Db> db_;
    };
    Lease take();

private:
    void give_back(std::unique_ptr<Db> db);
    std::string address_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Db>> idle_;
};

struct ServiceOptions {
    std::function<std::int64_t()> now;  // Unix seconds; tests set a fake clock
    std::int64_t session_seconds = 3600;
    std::int64_t lease_seconds = 900;
};

class TeamService {
public:
    // Creates the schema and sets the bootstrap key when the database has none yet.
    // Throws DbError with a German text when the database has no key and none is given.
    TeamService(DbPool& pool, const std::optional<std::string>& bootstrap_key, ServiceOptions options = {});

    ServiceResponse handle(const ServiceRequest& request);

private:
    std::int64_t now() const;
    DbPool& pool_;
    ServiceOptions options_;
};

inline constexpr std::size_t kMinBootstrapKeyLength = 16;

}  // namespace trelvik::team
