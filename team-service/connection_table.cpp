/*
 * Three indexes move together here: the entries by id, a count per address, and the waiting set,
 * whose order by tick puts the longest wait first.
 */
#include "team-service/connection_table.hpp"

namespace trelvik::team {

std::size_t ConnectionTable::count(const std::string& address) const {
    auto it = per_address_.find(address);
    return it == per_address_.end() ? 0 : it->second;
}

std::uint64_t ConnectionTable::oldest_waiting(const std::string* address) const {
    // The first match in tick order has waited longest; 0 can mean "none" because the server
    // numbers connections from 1.
    for (const auto& [since, id] : waiting_)
        if (address == nullptr || entries_.at(id).address == *address) return id;
    return 0;
}

ConnectionTable::Admission ConnectionTable::admit(std::uint64_t id, const std::string& address) {
    Admission out;
    if (count(address) >= max_per_address_) {
        std::uint64_t victim = oldest_waiting(&address);
        if (victim == 0) return out;
        remove(victim);
        out.evicted.push_back(victim);
    }
    // An eviction above has already freed a place, so one admission displaces at most one
    // connection.
    if (entries_.size() >= max_total_) {
        std::uint64_t victim = oldest_waiting(nullptr);
        if (victim == 0) return out;
        remove(victim);
        out.evicted.push_back(victim);
    }
    entries_[id] = Entry{address, 0};
    ++per_address_[address];
    set_waiting(id, true);
    out.admitted = true;
    return out;
}

void ConnectionTable::set_waiting(std::uint64_t id, bool waiting) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    // A repeated call keeps the old tick, so a connection does not lose its place in the order.
    if (waiting == (e.waiting_since != 0)) return;
    if (waiting) {
        // Ticks start at 1, which leaves 0 free for "being served".
        e.waiting_since = ++tick_;
        waiting_.emplace(e.waiting_since, id);
    } else {
        waiting_.erase({e.waiting_since, id});
        e.waiting_since = 0;
    }
}

void ConnectionTable::remove(std::uint64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (it->second.waiting_since != 0) waiting_.erase({it->second.waiting_since, id});
    auto count = per_address_.find(it->second.address);
    // Addresses without connections are dropped, or the map would grow with every client seen.
    if (--count->second == 0) per_address_.erase(count);
    entries_.erase(it);
}

}  // namespace trelvik::team
