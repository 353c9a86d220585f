#pragma once
// The open connections by client address, and which of them wait for a request head: at
// the bound in all or for one address, a new connection takes the place of the one that
// has waited longest (a client that sends nothing, too slowly, or keeps an idle connection
// open). A connection in the middle of a request is never taken; when all are, the new one
// is refused. Not thread-safe: the server holds a lock around it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace trelvik::team {

class ConnectionTable {
public:
    ConnectionTable(std::size_t max_total, std::size_t max_per_address)
        : max_total_(max_total), max_per_address_(max_per_address) {}

    struct Admission {
        bool admitted = false;
        std::vector<std::uint64_t> evicted;  // to be closed; no longer in the table
    };
    // A new connection, waiting for its first request.
    Admission admit(std::uint64_t id, const std::string& address);
    // Whether the connection waits for a request head (from the end of the last answer,
    // or since it was accepted) or is being served.
    void set_waiting(std::uint64_t id, bool waiting);
    void remove(std::uint64_t id);

    std::size_t size() const { return entries_.size(); }
    std::size_t count(const std::string& address) const;

private:
    struct Entry {
        std::string address;
        std::uint64_t waiting_since = 0;  // 0: being served
    };
    // The connection that has waited longest; of one address when it is given.
    std::uint64_t oldest_waiting(const std::string* address) const;

    std::size_t max_total_, max_per_address_;
    std::uint64_t tick_ = 0;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::map<std::string, std::size_t> per_address_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> waiting_;  // (since, id)
};

}  // namespace trelvik::team
