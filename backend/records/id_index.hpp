#pragma once
// Where the records of the document's long lists sit, by id, so that a write finds the
// record it changes without walking 10,000 servers (each step of such a walk compares
// the member names of a record before its id). A position is a hint checked on use: a
// list changed since it was indexed is indexed anew by the first look-up that misses,
// so methods change the lists as they always did. Finds exactly what find_record finds
// (the first record whose id equals) while ids are unique, as new records' ids are.
// A caller that makes every change to the lists itself (the journal's replay) tells the
// index of each one instead: then an id the index does not hold is absent, and adding
// a record costs no walk of the list.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/json.hpp"

namespace trelvik::backend {

class IdIndex {
public:
    // Lists shorter than this are walked: indexing them costs more than it saves.
    static constexpr std::size_t kMinIndexed = 64;

    enum class Changes { Unknown, Told };
    explicit IdIndex(Changes changes = Changes::Unknown) noexcept : changes_(changes) {}

    Json* find(Json& list, const Json& id);
    // Forgets every position: the document was released, or gained or lost a member,
    // which may move the lists the index knows by their address.
    void clear() noexcept { lists_.clear(); }
    // Told: `list` gained a record at its end.
    void appended(const Json& list);
    // Told: records of `list` moved, went or were replaced by others; its positions are
    // indexed anew when next asked for.
    void moved(const Json& list);

private:
    struct Positions {
        const Json* list = nullptr;
        std::unordered_map<std::string, std::size_t> at;  // text id → first position
    };
    Positions& index(const Json& list);
    static void build(Positions& positions);
    static Json* checked(Json& list, const Positions& positions, const JsonText& id);

    Changes changes_;
    std::vector<Positions> lists_;
};

}  // namespace trelvik::backend
