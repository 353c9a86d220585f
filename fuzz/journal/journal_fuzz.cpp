// The store's journal as it comes off the disk: the scan of its frames and the replay of
// the records they hold, under a fixed key.
//
// The first byte chooses the format (bit 0: untagged, as earlier versions wrote) and
// what the rest is (bits 1-3). Mode 0: the bytes after the journal's header, as they
// are. Other modes: the rest after a four-byte parameter is a list of record texts
// separated by newlines; they are framed as the store frames them (sealed with a key
// stream, so that their bytes look like a cipher's), then:
//   1 left whole            2 cut at a point         3 followed by zero bytes
//   4 one bit of a length   5 one bit of the last frame after its length
//   6 the last frame's sectors from the first one beginning in it read as zeros
// Whatever the bytes: no crash, nothing read outside them; the scan refuses, or yields
// frames that hold, one after the other from the header; what it drops it reports. Over
// framed records it yields a prefix of them, all of them when nothing was damaged, and
// it refuses a damaged length of any record but the last. The records yielded are then
// replayed onto a document as the store replays them, once walking the lists and once
// through the index the store's replay keeps: both come to the same document.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "backend/store/document.hpp"
#include "backend/store/journal.hpp"
#include "lib/age/primitives.hpp"

namespace {

using namespace trelvik::backend;

constexpr std::size_t kMaxRecords = 16;
constexpr std::size_t kSector = 512;

const JournalMacKey& mac_key() {
    static const JournalMacKey key = journal_mac_key("AGE-SECRET-KEY-1FUZZJOURNALFIXEDTESTKEY");
    return key;
}

const JournalName& journal_name() {
    static const JournalName name = [] {
        JournalName n{};
        for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(0xA0 + i);
        return n;
    }();
    return name;
}

// The record's bytes XORed with a stream derived from the key and its place: its own inverse.
std::vector<std::uint8_t> seal(std::span<const std::uint8_t> text, std::size_t index) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    std::array<std::uint8_t, 32> block{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % block.size() == 0) {
            const std::uint64_t counter[2] = {index, i / block.size()};
            trelvik::age::hmac_sha256(mac_key(), {reinterpret_cast<const std::uint8_t*>(counter), sizeof counter},
                                      block);
        }
        out[i] ^= block[i % block.size()];
    }
    return out;
}

[[noreturn]] void violated() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const JournalHeader header{journal_name(), (data[0] & 1) != 0 ? JournalFormat::Untagged : JournalFormat::Tagged};
    const unsigned mode = (data[0] >> 1) & 7;
    const std::size_t head = header.format == JournalFormat::Tagged ? 12 : 4;

    std::vector<std::uint8_t> file = journal_header(header.name);
    if (header.format == JournalFormat::Untagged) {
        file[3] = '1';
        file.resize(header.size());
    }
    const std::size_t from = header.size();
    std::vector<std::vector<std::uint8_t>> sealed;  // the framed records, in order
    std::vector<std::size_t> starts;                // where each frame begins
    bool length_damaged_before_last = false;
    std::size_t whole_before = SIZE_MAX;  // records whose frame is left whole; SIZE_MAX: not known
    if (mode == 0 || mode > 6) {
        file.insert(file.end(), data + 1, data + size);
    } else {
        if (size < 5) return 0;
        std::uint32_t param = 0;
        std::memcpy(&param, data + 1, sizeof param);
        const std::uint8_t* p = data + 5;
        const std::uint8_t* end = data + size;
        while (p < end && sealed.size() < kMaxRecords) {
            const std::uint8_t* nl = static_cast<const std::uint8_t*>(std::memchr(p, '\n', end - p));
            const std::uint8_t* stop = nl ? nl : end;
            // No record seals to nothing.
            if (stop > p) {
                sealed.push_back(seal({p, stop}, sealed.size()));
                starts.push_back(file.size());
                append_journal_frame(file, sealed.back(), header, mac_key());
            }
            p = nl ? nl + 1 : end;
        }
        if (sealed.empty()) return 0;
        const std::size_t body = file.size() - from;
        const std::size_t last = starts.back();
        whole_before = sealed.size();
        switch (mode) {
            case 2: {
                const std::size_t cut = from + param % body;
                file.resize(cut);
                whole_before = 0;
                while (whole_before < starts.size() &&
                       starts[whole_before] + head + sealed[whole_before].size() + 32 <= cut)
                    ++whole_before;
                break;
            }
            case 3: file.resize(file.size() + 1 + param % 5000, 0); break;
            case 4: {
                const std::size_t record = param % sealed.size();
                file[starts[record] + (param >> 8) % 4] ^= static_cast<std::uint8_t>(1u << ((param >> 16) % 8));
                length_damaged_before_last = record + 1 < sealed.size();
                whole_before = SIZE_MAX;
                break;
            }
            case 5: {
                const std::size_t at = last + 4 + param % (file.size() - last - 4);
                file[at] ^= static_cast<std::uint8_t>(1u << ((param >> 24) % 8));
                whole_before = SIZE_MAX;
                break;
            }
            case 6: {
                const std::size_t boundary = std::min((last / kSector + 1) * kSector, file.size());
                const auto zero_from =
                    file.begin() + static_cast<std::ptrdiff_t>(boundary == file.size() ? last : boundary);
                // Bytes that were zeros already leave the frame whole.
                const bool changed = std::any_of(zero_from, file.end(), [](std::uint8_t b) { return b != 0; });
                std::fill(zero_from, file.end(), 0);
                whole_before = changed ? sealed.size() - 1 : sealed.size();
                break;
            }
            default: break;
        }
    }

    const std::span<const std::uint8_t> bytes(file.data(), file.size());
    const auto read_back = read_journal_header(bytes);
    if (!read_back || !(*read_back == header)) violated();
    const JournalScan scan = scan_journal(bytes, from, header, mac_key());

    if (scan.torn && scan.damaged) violated();
    if (length_damaged_before_last && !scan.damaged) violated();
    if (whole_before != SIZE_MAX && scan.damaged) violated();
    if (!scan.damaged) {
        // Frames that hold, one after the other, up to good_end; what follows is reported.
        std::size_t at = from;
        for (auto record : scan.sealed) {
            if (record.data() != bytes.data() + at + head) violated();
            std::vector<std::uint8_t> again;
            append_journal_frame(again, record, header, mac_key());
            if (again.size() > bytes.size() - at || std::memcmp(again.data(), bytes.data() + at, again.size()) != 0)
                violated();
            at += again.size();
        }
        if (at != scan.good_end || scan.good_end > bytes.size()) violated();
        if (scan.torn != (scan.good_end != bytes.size())) violated();
    }
    if (!sealed.empty() && !scan.damaged) {
        // A prefix of the records framed; all of those left whole when nothing was damaged.
        if (scan.sealed.size() > sealed.size()) violated();
        for (std::size_t i = 0; i < scan.sealed.size(); ++i)
            if (scan.sealed[i].size() != sealed[i].size() ||
                std::memcmp(scan.sealed[i].data(), sealed[i].data(), sealed[i].size()) != 0)
                violated();
        if (whole_before != SIZE_MAX && scan.sealed.size() != whole_before) violated();
    }
    if (scan.damaged) return 0;

    // The replay, as the store does it: records in order, each following the one before;
    // a second replay finds the records through the index the store's replay is told of
    // every change, and must come to the same document.
    Json doc = new_document();
    Json indexed = new_document();
    IdIndex ids(IdIndex::Changes::Told);
    std::int64_t revision = 0;
    for (std::size_t i = 0; i < scan.sealed.size(); ++i) {
        const auto text = sealed.empty() ? std::vector<std::uint8_t>(scan.sealed[i].begin(), scan.sealed[i].end())
                                         : seal(scan.sealed[i], i);
        Json record = Json::parse(text.begin(), text.end(), nullptr, false);
        auto read = read_journal_record(record);
        if (!read) break;
        if (read->revision != read->follows + 1) violated();
        if (read->revision <= revision) continue;
        if (read->follows != revision) break;
        DocChange change, indexed_change;
        const bool applied = apply_journal_record(doc, record, change);
        if (apply_journal_record(indexed, record, indexed_change, &ids) != applied) violated();
        if (!applied) break;
        if (indexed != doc) violated();
        if (document_revision(doc) != read->revision) violated();
        revision = read->revision;
    }
    return 0;
}
