// What the reader keeps of a reply beside the tree it built from it: the reply's text
// and, for every list of records in its result (an array member of the result whose
// elements are objects: "servers", "credentials", …), where each record's text lies and
// its digest. The App hands the texts of the state it shows to the reader, without the
// line once the state is installed: a record of the next reply whose text comes again
// byte for byte (by its digest) is not parsed anew but left as a place to fill, and the
// App fills it with the node of its own state when it installs the reply (the state it
// replaces, so nothing is copied and no second tree is kept meanwhile). The identities
// below tie the texts to the very tree they describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

#include "lib/secure/secure_memory.hpp"
#include "link/record_digest.hpp"

namespace trelvik {

struct RecordTexts {
    static constexpr std::size_t kNotTaken = std::numeric_limits<std::size_t>::max();
    struct Record {
        std::size_t offset = 0;      // in `line`
        std::size_t length = 0;      // 0: not a record (the element is no object)
        const void* node = nullptr;  // the record's object (its map) in the tree
        RecordDigest digest;         // of the record's text
        // The record's place in the same list of the texts handed back, when its text was
        // found there: its node is (or is to be) taken over from that record.
        std::size_t taken_from = kNotTaken;
    };
    struct List {
        std::string member;
        const trelvik::Json* node = nullptr;  // the list's value in the tree
        const void* items = nullptr;          // its element vector
        std::vector<Record> records;
    };
    // The reply line as read, with the parser's padding after it, until the records left
    // to fill are filled; the texts of a state shown come without it. May hold secrets:
    // its block is wiped when released.
    secure::SecretString line;
    const void* root = nullptr;  // the result object (its map)
    std::vector<List> lists;
    // Tells these texts from all others of the process (0: none given).
    std::uint64_t serial = 0;
    // Records found in the texts numbered `taken_from_texts` but not filled in yet: until
    // fill_taken_records, each is a null in the tree.
    std::size_t unfilled = 0;
    std::uint64_t taken_from_texts = 0;

    // The list of the result's member `name`, or null.
    const List* list(std::string_view name) const {
        for (const List& each : lists)
            if (each.member == name) return &each;
        return nullptr;
    }
};

// Texts on their way back to the reader. Without a tree (null) they are the texts of the
// state the App shows, offered to every later reply until others come: the records found
// there are left for the App to fill. With the tree they were read into, that tree's
// nodes are taken over at once, and it serves one reply only.
struct StateHandback {
    trelvik::Json tree;
    std::shared_ptr<const RecordTexts> texts;
};

// What the reader knows of a result besides its value, for the preparation hook.
struct ReplyOrigin {
    // Where the result's records lie and which were taken over or are still to be
    // filled (null: no texts).
    const RecordTexts* texts = nullptr;
};

}  // namespace trelvik
