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

#include "lib/json/json.hpp"

#include "team-service/db.hpp"

namespace trelvik::team {

using json = trelvik::Json;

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

// Connections handed out one per request; each engine connection serves one thread. A
// connection whose request failed in the database is not handed out again, nor are the
// idle ones opened before it: they reach the same server, which most likely went away
// (a restart ends every connection at once). The next request opens a new one.
class DbPool {
public:
    explicit DbPool(std::string address) : address_(std::move(address)) {}
    class Lease {
    public:
        Lease(DbPool& pool, std::unique_ptr<Db> db, std::uint64_t generation)
            : pool_(&pool), db_(std::move(db)), generation_(generation) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (db_) pool_->give_back(std::move(db_), generation_, failed_);
        }
        Db& operator*() { return *db_; }
        Db* operator->() { return db_.get(); }
        // The database failed under this connection: it is closed instead of kept.
        void fail() { failed_ = true; }

    private:
        DbPool* pool_;
        std::unique_ptr<Db> db_;
        std::uint64_t generation_;
        bool failed_ = false;
    };
    // Throws DbError when no connection can be opened.
    Lease take();

private:
    void give_back(std::unique_ptr<Db> db, std::uint64_t generation, bool failed);
    std::string address_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Db>> idle_;
    std::uint64_t generation_ = 0;  // raised by every failure; older connections are closed
};

struct ServiceOptions {
    std::function<std::int64_t()> now;  // Unix seconds; tests set a fake clock
    std::int64_t session_seconds = 3600;
    // Challenges of one member key that no request has used yet; a new one drops the oldest.
    std::int64_t unanswered_challenges = 5;
    std::int64_t lease_seconds = 900;
};

class TeamService {
public:
    // Creates the schema and sets the bootstrap key when the database has none yet.
    // Throws DbError with a German text when the database has no key and none is given.
    TeamService(DbPool& pool, const std::optional<std::string>& bootstrap_key, ServiceOptions options = {});

    ServiceResponse handle(const ServiceRequest& request);

    // Before a large body is read: whether the route lets this caller send it (a session
    // token of the store's member, where the route needs one). 200 to go on, else the
    // answer handle() would give for the same head.
    ServiceResponse admit(const ServiceRequest& head);

private:
    std::int64_t now() const;
    ServiceResponse run(const ServiceRequest& request, bool admit_only);
    DbPool& pool_;
    ServiceOptions options_;
};

inline constexpr std::size_t kMinBootstrapKeyLength = 16;

}  // namespace trelvik::team
