// The last comparison of a shared store, the user's choices, the upload of
// those choices in chunks and the full-value reader of one entry.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

enum class ReaderState { Closed, Showing, Waiting };

// Waiting: the section at `offset` was asked for and has not arrived yet.
struct ValueReader {
    ReaderState state = ReaderState::Closed;
    std::uint64_t offset = 0;
    std::string kind, key, side;
    trelvik::Json section;               // the last accepted section; null until one arrives
    std::string label;                   // title line, built when the reader opens
    bool hidden = false;                 // the record holds secret content: copies are secret
    std::vector<std::uint64_t> history;  // offsets of the sections read before, oldest first
};

struct ComparisonState {
    std::optional<trelvik::Json> comparison;
    std::map<std::string, std::string> choices;            // entry key -> "mine" / "theirs"
    std::optional<std::deque<trelvik::Json>> chunk_queue;  // absent while no upload runs
    ValueReader reader;
};

}  // namespace trelvik
