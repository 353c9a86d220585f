#include "backend/store/journal.hpp"

#include <cstring>
#include <openssl/crypto.h>

#include "backend/records/records.hpp"
#include "lib/age/primitives.hpp"

namespace trelvik::backend {

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'R', 'J', '1'};
constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kMacSize = 32;
// A record larger than this is not one the store writes (the state's line limit is far below).
constexpr std::uint32_t kMaxRecord = 1u << 30;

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

}  // namespace

JournalName new_journal_name() {
    JournalName name{};
    age::random_bytes(name);
    return name;
}

std::vector<std::uint8_t> journal_header(const JournalName& name) {
    std::vector<std::uint8_t> header(kJournalHeaderSize);
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    std::memcpy(header.data() + sizeof kMagic, name.data(), name.size());
    return header;
}

std::optional<JournalName> read_journal_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kJournalHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    JournalName name{};
    std::memcpy(name.data(), bytes.data() + sizeof kMagic, name.size());
    return name;
}

JournalMacKey journal_mac_key(std::string_view store_key) {
    JournalMacKey key{};
    age::hkdf_sha256(secure::as_bytes(store_key), {}, "trelvik store journal", key);
    return key;
}

void append_journal_frame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> sealed, const JournalName& name,
                          const JournalMacKey& key) {
    const auto size = static_cast<std::uint32_t>(sealed.size());
    const std::uint8_t length[kLengthSize] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                              static_cast<std::uint8_t>(size >> 16),
                                              static_cast<std::uint8_t>(size >> 24)};
    auto mac = frame_mac(length, sealed, name, key);
    out.insert(out.end(), std::begin(length), std::end(length));
    out.insert(out.end(), sealed.begin(), sealed.end());
    out.insert(out.end(), mac.begin(), mac.end());
}

JournalScan scan_journal(std::span<const std::uint8_t> bytes, std::size_t from, const JournalName& name,
                         const JournalMacKey& key) {
    JournalScan scan;
    scan.good_end = from;
    std::size_t at = from;
    while (at < bytes.size()) {
        const std::size_t left = bytes.size() - at;
        if (left < kLengthSize) {
            scan.torn = true;
            break;
        }
        const std::uint8_t* p = bytes.data() + at;
        const std::uint32_t size = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        if (size > kMaxRecord) {
            // Garbage where a length belongs: a cut-off frame ends the file, anything else is damage.
            scan.damaged = true;
            break;
        }
        const std::size_t frame = kLengthSize + size + kMacSize;
        if (left < frame) {
            // A frame that runs past the end of the file: the write of the last record was cut off.
            scan.torn = true;
            break;
        }
        auto sealed = bytes.subspan(at + kLengthSize, size);
        auto mac = frame_mac(bytes.subspan(at, kLengthSize), sealed, name, key);
        const bool holds = CRYPTO_memcmp(mac.data(), p + kLengthSize + size, kMacSize) == 0;
        if (!holds) {
            if (left == frame) scan.torn = true;
            else scan.damaged = true;
            break;
        }
        scan.sealed.push_back(sealed);
        at += frame;
        scan.good_end = at;
    }
    return scan;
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
    if (!follows || !revision || *revision != *follows + 1 || keep == nullptr || !keep->is_boolean() ||
        ops == nullptr || !ops->is_array())
        return std::nullopt;
    return JournalRecord{*follows, *revision, keep->get<bool>()};
}

bool apply_journal_record(Json& doc, const Json& record, DocChange& change) {
    auto header = read_journal_record(record);
    if (!header || !doc.is_object()) return false;
    for (const auto& op : record.at("ops")) {
        if (!op.is_array() || op.size() < 3 || !op[0].is_string() || !op[1].is_string()) return false;
        const auto& kind = op[0].get_ref<const JsonText&>();
        const JsonText& section = op[1].get_ref<const JsonText&>();
        if (kind == "whole" && op.size() == 3) {
            doc[section] = op[2];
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
            if (put) target[key] = op[3];
            else target.erase(key);
        } else if (target.is_array()) {
            // A list element's key is the text of its id.
            Json id = Json::parse(key.begin(), key.end(), nullptr, false);
            if (id.is_discarded()) return false;
            if (put) {
                if (Json* found = find_record(target, id)) *found = op[3];
                else target.push_back(op[3]);
            } else {
                erase_record(target, id);
            }
        } else {
            return false;
        }
        change.lists.insert(plain(section));
        change.records.emplace(plain(section), plain(key));
    }
    doc["revision"] = header->revision;
    return true;
}

}  // namespace trelvik::backend
