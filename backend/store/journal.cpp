#include "backend/store/journal.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <openssl/crypto.h>

#include "backend/records/records.hpp"
#include "lib/age/primitives.hpp"

namespace trelvik::backend {

namespace {

constexpr std::uint8_t kMagicUntagged[4] = {'T', 'R', 'J', '1'};
constexpr std::uint8_t kMagicTagged[4] = {'T', 'R', 'J', '2'};
constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kTagSize = 8;
constexpr std::size_t kMacSize = 32;
// A record larger than this is not one the store writes (the state's line limit is far below).
constexpr std::uint32_t kMaxRecord = 1u << 30;
// Blocks that a power loss may leave unwritten inside a file whose size already reached the
// disk read as zeros; the smallest such block is a disk sector.
constexpr std::size_t kSector = 512;
// The search for a whole frame behind bytes that do not hold one hashes at most about this
// much (a lot only in an untagged journal, whose lengths say nothing by themselves); past
// it the bytes count as damage, which refuses rather than drops.
constexpr std::size_t kSearchBudget = std::size_t{64} << 20;

std::size_t length_field_end(JournalFormat format) {
    return kLengthSize + (format == JournalFormat::Tagged ? kTagSize : 0);
}

std::uint32_t read_length(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::array<std::uint8_t, kMacSize> frame_mac(std::span<const std::uint8_t> length, std::span<const std::uint8_t> sealed,
                                             const JournalName& name, const JournalMacKey& key) {
    std::vector<std::uint8_t> data;
    data.reserve(name.size() + length.size() + sealed.size());
    data.insert(data.end(), name.begin(), name.end());
    data.insert(data.end(), length.begin(), length.end());
    data.insert(data.end(), sealed.begin(), sealed.end());
    std::array<std::uint8_t, kMacSize> mac{};
    age::hmac_sha256(key, data, mac);
    return mac;
}

// Over a marker byte first, so that it can never equal the MAC of a frame.
std::array<std::uint8_t, kMacSize> length_tag(std::span<const std::uint8_t> length, const JournalName& name,
                                              const JournalMacKey& key) {
    std::array<std::uint8_t, 1 + 16 + kLengthSize> data{};
    data[0] = 'L';
    std::memcpy(data.data() + 1, name.data(), name.size());
    std::memcpy(data.data() + 1 + name.size(), length.data(), kLengthSize);
    std::array<std::uint8_t, kMacSize> mac{};
    age::hmac_sha256(key, data, mac);
    return mac;
}

class Frames {
public:
    Frames(std::span<const std::uint8_t> bytes, const JournalHeader& journal, const JournalMacKey& key)
        : bytes_(bytes), journal_(journal), key_(key), head_(length_field_end(journal.format)) {}

    std::size_t head() const { return head_; }
    bool tag_holds(std::size_t at) const {
        if (journal_.format != JournalFormat::Tagged) return true;
        auto tag = length_tag(bytes_.subspan(at, kLengthSize), journal_.name, key_);
        return CRYPTO_memcmp(tag.data(), bytes_.data() + at + kLengthSize, kTagSize) == 0;
    }
    bool mac_holds(std::size_t at, std::uint32_t size) const {
        auto mac = frame_mac(bytes_.subspan(at, kLengthSize), bytes_.subspan(at + head_, size), journal_.name, key_);
        return CRYPTO_memcmp(mac.data(), bytes_.data() + at + head_ + size, kMacSize) == 0;
    }
    // True when a whole frame that holds starts anywhere after `at`: then the bytes at
    // `at` were not the last write.
    bool frame_after(std::size_t at) const {
        std::size_t hashed = 0;
        for (std::size_t p = at + 1; p + head_ + kMacSize < bytes_.size(); ++p) {
            const std::uint32_t size = read_length(bytes_.data() + p);
            // No record seals to nothing, and a frame must fit.
            if (size == 0 || size > kMaxRecord || size > bytes_.size() - p - head_ - kMacSize) continue;
            hashed += kMacSize;
            if (hashed > kSearchBudget) return true;
            if (!tag_holds(p)) continue;
            hashed += size;
            if (hashed > kSearchBudget) return true;
            if (mac_holds(p, size)) return true;
        }
        return false;
    }
    // True when [from, to) meets a sector whose part from `from` on reads as zeros.
    bool meets_zero_sector(std::size_t from, std::size_t to) const {
        to = std::min(to, bytes_.size());
        for (std::size_t sector = from / kSector * kSector; sector < to; sector += kSector) {
            const std::size_t begin = std::max(sector, from), end = std::min(sector + kSector, bytes_.size());
            if (std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(begin),
                            bytes_.begin() + static_cast<std::ptrdiff_t>(end), [](std::uint8_t b) { return b == 0; }))
                return true;
        }
        return false;
    }

private:
    std::span<const std::uint8_t> bytes_;
    const JournalHeader& journal_;
    const JournalMacKey& key_;
    std::size_t head_;
};

}  // namespace

JournalName new_journal_name() {
    JournalName name{};
    age::random_bytes(name);
    return name;
}

std::vector<std::uint8_t> journal_header(const JournalName& name) {
    std::vector<std::uint8_t> header(kJournalHeaderSize);
    std::memcpy(header.data(), kMagicTagged, sizeof kMagicTagged);
    std::memcpy(header.data() + sizeof kMagicTagged, name.data(), name.size());
    return header;
}

std::optional<JournalHeader> read_journal_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < sizeof kMagicTagged) return std::nullopt;
    JournalHeader header;
    if (std::memcmp(bytes.data(), kMagicTagged, sizeof kMagicTagged) == 0) header.format = JournalFormat::Tagged;
    else if (std::memcmp(bytes.data(), kMagicUntagged, sizeof kMagicUntagged) == 0)
        header.format = JournalFormat::Untagged;
    else return std::nullopt;
    if (bytes.size() < header.size()) return std::nullopt;
    std::memcpy(header.name.data(), bytes.data() + sizeof kMagicTagged, header.name.size());
    return header;
}

JournalCount journal_count_field(std::uint64_t frames) {
    JournalCount field{};
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = static_cast<std::uint8_t>(frames >> (8 * i));
    return field;
}

std::optional<std::uint64_t> journal_frames_recorded(std::span<const std::uint8_t> bytes,
                                                     const JournalHeader& journal) {
    if (journal.format != JournalFormat::Tagged || bytes.size() < kJournalCountAt + sizeof(JournalCount))
        return std::nullopt;
    std::uint64_t frames = 0;
    for (std::size_t i = 0; i < sizeof(JournalCount); ++i)
        frames |= static_cast<std::uint64_t>(bytes[kJournalCountAt + i]) << (8 * i);
    return frames;
}

JournalMacKey journal_mac_key(std::string_view store_key) {
    JournalMacKey key{};
    age::hkdf_sha256(secure::as_bytes(store_key), {}, "trelvik store journal", key);
    return key;
}

void append_journal_frame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> sealed,
                          const JournalHeader& journal, const JournalMacKey& key) {
    const auto size = static_cast<std::uint32_t>(sealed.size());
    const std::uint8_t length[kLengthSize] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                              static_cast<std::uint8_t>(size >> 16),
                                              static_cast<std::uint8_t>(size >> 24)};
    auto mac = frame_mac(length, sealed, journal.name, key);
    out.insert(out.end(), std::begin(length), std::end(length));
    if (journal.format == JournalFormat::Tagged) {
        auto tag = length_tag(length, journal.name, key);
        out.insert(out.end(), tag.begin(), tag.begin() + kTagSize);
    }
    out.insert(out.end(), sealed.begin(), sealed.end());
    out.insert(out.end(), mac.begin(), mac.end());
}

JournalScan scan_journal(std::span<const std::uint8_t> bytes, std::size_t from, const JournalHeader& journal,
                         const JournalMacKey& key) {
    JournalScan scan;
    scan.good_end = from;
    const Frames frames(bytes, journal, key);
    const bool tagged = journal.format == JournalFormat::Tagged;
    std::size_t at = from;
    while (at < bytes.size()) {
        const std::size_t left = bytes.size() - at;
        // Too short for a length: a prefix of a frame.
        if (left < frames.head()) {
            scan.torn = true;
            break;
        }
        const std::uint32_t size = read_length(bytes.data() + at);
        const std::size_t frame = frames.head() + std::size_t{size} + kMacSize;
        // Whether the bytes from `at` have the shape of the last write, cut off: a prefix of
        // its frame, or its frame with blocks that never reached the disk.
        bool cut_shape = false;
        if (!frames.tag_holds(at)) {
            // A damaged length, unless it lies in blocks that read as zeros.
            cut_shape = frames.meets_zero_sector(at, at + frames.head());
        } else if (size > kMaxRecord) {
            cut_shape = !tagged;
        } else if (left < frame) {
            // Runs past the end: a tagged length holds, so this is a prefix of its frame.
            cut_shape = true;
        } else if (!frames.mac_holds(at, size)) {
            // In an untagged journal the length itself may have been read from such blocks.
            cut_shape = (left == frame && frames.meets_zero_sector(at, at + frame)) ||
                        (!tagged && frames.meets_zero_sector(at, at + frames.head()));
        } else {
            scan.sealed.push_back(bytes.subspan(at + frames.head(), size));
            at += frame;
            scan.good_end = at;
            continue;
        }
        // Even so, a whole frame after it shows that this was not the last write.
        const bool can_be_cut = cut_shape && !frames.frame_after(at);
        if (can_be_cut) scan.torn = true;
        else scan.damaged = true;
        break;
    }
    return scan;
}

void bind_journal(JsonText& document_text, const JournalName& name) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The text is an object with members, as every document is.
    document_text.pop_back();
    document_text.append(",\"");
    document_text.append(kJournalBindingMember);
    document_text.append("\":\"");
    for (std::uint8_t b : name) {
        document_text.push_back(kHex[b >> 4]);
        document_text.push_back(kHex[b & 15]);
    }
    document_text.append("\"}");
}

JournalBinding take_journal_binding(Json& doc) {
    JournalBinding binding;
    if (!doc.is_object()) return binding;
    auto it = doc.find(kJournalBindingMember);
    if (it == doc.end()) return binding;
    binding.present = true;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (!it->is_string() || it->get_ref<const JsonText&>().size() != 2 * binding.name.size()) {
        binding.valid = false;
    } else {
        const JsonText& hex = it->get_ref<const JsonText&>();
        for (std::size_t i = 0; i < binding.name.size(); ++i) {
            const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                binding.valid = false;
                break;
            }
            binding.name[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
    }
    doc.erase(it);
    return binding;
}

void write_journal_record(JsonText& out, std::int64_t follows, bool keep, const JsonText& ops) {
    out.append("{\"follows\":");
    out.append(std::to_string(follows));
    out.append(keep ? ",\"keep\":true" : ",\"keep\":false");
    out.append(",\"ops\":[");
    out.append(ops);
    out.append("],\"revision\":");
    out.append(std::to_string(follows + 1));
    out.push_back('}');
}

std::optional<JournalRecord> read_journal_record(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    auto follows = integer_member(record, "follows");
    auto revision = integer_member(record, "revision");
    const Json* keep = member(record, "keep");
    const Json* ops = member(record, "ops");
    // A revision at the top of its range has no successor.
    if (!follows || !revision || *follows < 0 || *follows == INT64_MAX || *revision != *follows + 1 ||
        keep == nullptr || !keep->is_boolean() || ops == nullptr || !ops->is_array())
        return std::nullopt;
    return JournalRecord{*follows, *revision, keep->get<bool>()};
}

namespace {

// Record is const Json, or Json for a record of the caller's own whose values move into doc.
template <class Record>
bool apply_record(Json& doc, Record& record, DocChange& change, IdIndex* ids) {
    auto header = read_journal_record(record);
    if (!header || !doc.is_object()) return false;
    for (auto& each : record.at("ops")) {
        const Json& op = each;
        // A value handed over: moved out of a record of the caller's own, else copied.
        auto value = [&each](std::size_t at) -> decltype(auto) {
            if constexpr (std::is_const_v<Record>) return static_cast<const Json&>(each[at]);
            else return std::move(each[at]);
        };
        if (!op.is_array() || op.size() < 3 || !op[0].is_string() || !op[1].is_string()) return false;
        const auto& kind = op[0].get_ref<const JsonText&>();
        const JsonText& section = op[1].get_ref<const JsonText&>();
        if (kind == "whole" && op.size() == 3) {
            const bool added = !doc.contains(section);
            Json& replaced = doc[section];
            replaced = value(2);
            // A member added to the document may move the lists the index knows by address.
            if (ids != nullptr) {
                if (added) ids->clear();
                else ids->moved(replaced);
            }
            change.sections.insert(plain(section));
            continue;
        }
        auto it = doc.find(section);
        if (it == doc.end() || !op[2].is_string()) return false;
        Json& target = *it;
        const JsonText& key = op[2].get_ref<const JsonText&>();
        const bool put = kind == "put" && op.size() == 4;
        if (!put && !(kind == "drop" && op.size() == 3)) return false;
        if (target.is_object()) {
            if (put) target[key] = value(3);
            else target.erase(key);
        } else if (target.is_array()) {
            // A list element's key is the text of its id.
            Json id = Json::parse(key.begin(), key.end(), nullptr, false);
            if (id.is_discarded()) return false;
            Json* found = ids != nullptr ? ids->find(target, id) : find_record(target, id);
            if (put && found != nullptr) {
                *found = value(3);
                // A record put under another id than its own moves the index's positions.
                const Json* now = member(*found, "id");
                if (ids != nullptr && (now == nullptr || *now != id)) ids->moved(target);
            } else if (put) {
                target.push_back(value(3));
                if (ids != nullptr) ids->appended(target);
            } else if (found != nullptr) {
                target.erase(static_cast<std::size_t>(found - &target[0]));
                if (ids != nullptr) ids->moved(target);
            }
        } else {
            return false;
        }
        change.lists.insert(plain(section));
        change.records.emplace(plain(section), plain(key));
    }
    if (ids != nullptr && !doc.contains("revision")) ids->clear();
    doc["revision"] = header->revision;
    return true;
}

}  // namespace

bool apply_journal_record(Json& doc, const Json& record, DocChange& change, IdIndex* ids) {
    return apply_record(doc, record, change, ids);
}

bool apply_journal_record(Json& doc, Json&& record, DocChange& change, IdIndex* ids) {
    return apply_record(doc, record, change, ids);
}

}  // namespace trelvik::backend
