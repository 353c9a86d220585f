#pragma once
// Where the records of the document's long lists sit, by id, so that a write finds the
// record it changes without walking 10,000 servers (each step of such a walk compares
// the member names of a record before its id). A position is a hint checked on use: a
// list changed since it was indexed is indexed anew by the first look-up that misses,
// so methods change the lists as they always did. Finds exactly what find_record finds
// (the first record whose id equals) while ids are unique, as new records' ids are.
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

    Json* find(Json& list, const Json& id);
    // Forgets every position (the document was released).
    void clear() noexcept { lists_.clear(); }

private:
    struct Positions {
        const Json* list = nullptr;
        std::unordered_map<std::string, std::size_t> at;  // text id → first position
    };
    Positions& index(const Json& list);
    static void build(Positions& positions);
    static Json* checked(Json& list, const Positions& positions, const JsonText& id);

    std::vector<Positions> lists_;
};

}  // namespace trelvik::backend
