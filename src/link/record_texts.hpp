// What the reader keeps of a reply beside the tree it built from it: the reply's text
// and, for every list of records in its result (an array member of the result whose
// elements are objects: "servers", "credentials", …), where each record's text lies.
// When the App replaces that tree it hands it back with these texts; the reader then
// takes over the node of every record whose text comes again byte for byte, instead of
// parsing it anew. The identities below tie the texts to the very tree they describe.
#pragma once

#include <any>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/secure/secure_memory.hpp"

namespace trelvik {

struct RecordTexts {
    static constexpr std::size_t kNotTaken = std::numeric_limits<std::size_t>::max();
    struct Record {
        std::size_t offset = 0;      // in `line`
        std::size_t length = 0;      // 0: not a record (the element is no object)
        const void* node = nullptr;  // the record's object (its map) in the tree
        // The record's place in the same list of the tree handed back, when its node was
        // taken over from there.
        std::size_t taken_from = kNotTaken;
    };
    struct List {
        std::string member;
        const nlohmann::json* node = nullptr;  // the list's value in the tree
        const void* items = nullptr;           // its element vector
        std::vector<Record> records;
    };
    // The reply line as read, with the parser's padding after it. May hold secrets:
    // its block is wiped when released.
    secure::SecretString line;
    const void* root = nullptr;  // the result object (its map)
    std::vector<List> lists;
};

// A replaced state tree on its way back to the reader, with the texts it was built from.
struct StateHandback {
    nlohmann::json tree;
    std::shared_ptr<RecordTexts> texts;
    // What the App built from the tree, for the preparation of the next reply to take
    // over what belongs to records taken over (see ReplyOrigin).
    std::any built;
};

// What the reader knows of a result besides its value, for the preparation hook.
struct ReplyOrigin {
    // Where the result's records lie and which were taken over (null: no texts).
    const RecordTexts* texts = nullptr;
    // What the App built from the tree the records were taken over from (null when none
    // was); the hook may take from it.
    std::any* built_before = nullptr;
};

}  // namespace trelvik
