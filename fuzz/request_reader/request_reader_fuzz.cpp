// The helper tools' strict request reader against the library reader, for a record of
// every kind of member and for the tagged requests of the team crypto tool: what it
// accepts is JSON the library reader reads to the same values, and every JSON text that
// states exactly such a record (no member twice) is accepted. A refusal names no byte of
// the request.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

#include "lib/json/request_reader.hpp"

namespace {

// The library reader with its own tree of std::maps: the reference, with a callback that
// sees every key.
using json = nlohmann::basic_json<>;
using trelvik::json::Kind;
using trelvik::json::Member;
using trelvik::json::Request;
using trelvik::json::Variant;

const std::vector<Member> kRecord = {
    {"name", Kind::text},     {"password", Kind::secret}, {"recipients", Kind::text_list},
    {"count", Kind::integer}, {"data", Kind::borrowed},
};

const std::vector<Variant> kTagged = {
    {"identity", {}},
    {"encrypt", {{"recipients", Kind::text_list}, {"plaintext", Kind::borrowed}}},
    {"decrypt", {{"identity", Kind::secret}, {"ciphertext", Kind::borrowed}}},
};
constexpr std::string_view kTag = "operation";

// The library reader's value, unless it refuses, stops early at a NUL byte, or meets a
// member name twice in one object (which it would silently keep the last of).
struct Library {
    bool accepted = false;
    bool repeated = false;
    json value;
};

Library library(std::string_view text) {
    Library out;
    std::vector<std::set<std::string>> names;
    auto watch = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) names.emplace_back();
        else if (event == json::parse_event_t::object_end) names.pop_back();
        else if (event == json::parse_event_t::key && !names.back().insert(parsed.get<std::string>()).second)
            out.repeated = true;
        return true;
    };
    out.value = json::parse(text.begin(), text.end(), watch, false);
    out.accepted = !out.value.is_discarded() && text.find('\0') == std::string_view::npos;
    return out;
}

bool fits(const json& value, Kind kind) {
    switch (kind) {
        case Kind::text:
        case Kind::secret:
        case Kind::borrowed: return value.is_string();
        case Kind::integer:
            return value.is_number_integer() &&
                   (!value.is_number_unsigned() ||
                    value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
        case Kind::text_list:
            if (!value.is_array()) return false;
            for (const auto& item : value)
                if (!item.is_string()) return false;
            return true;
    }
    return false;
}

bool same(const Request& request, const Member& member, const json& value) {
    switch (member.kind) {
        case Kind::text: return request.text(member.name) == value.get<std::string>();
        case Kind::secret: return request.secret(member.name).view() == value.get<std::string>();
        case Kind::borrowed: return request.borrowed(member.name) == value.get<std::string>();
        case Kind::integer: return request.integer(member.name) == value.get<std::int64_t>();
        case Kind::text_list: return request.texts(member.name) == value.get<std::vector<std::string>>();
    }
    return false;
}

// The JSON value as a request of these members: an object of exactly them, or an array
// of them in order after `leading` elements.
bool states(const json& value, std::span<const Member> members, std::size_t leading) {
    if (value.is_array()) {
        if (value.size() != leading + members.size()) return false;
        for (std::size_t i = 0; i < members.size(); ++i)
            if (!fits(value[leading + i], members[i].kind)) return false;
        return true;
    }
    if (!value.is_object() || value.size() != members.size() + leading) return false;
    for (const auto& member : members) {
        auto it = value.find(std::string(member.name));
        if (it == value.end() || !fits(*it, member.kind)) return false;
    }
    return true;
}

bool same_values(const Request& request, const json& value, std::span<const Member> members, std::size_t leading) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        const json& item = value.is_array() ? value[leading + i] : value.at(std::string(members[i].name));
        if (!same(request, members[i], item)) return false;
    }
    return true;
}

void check_error(const std::string& error) {
    if (error.empty() || error.size() > 200) std::abort();
    for (unsigned char c : error)
        if (c < 0x20 || c > 0x7E) std::abort();
}

void fixed(std::string_view text, const Library& lib) {
    const auto result = trelvik::json::parse_request(text, kRecord);
    if (result.ok()) {
        if (!lib.accepted || lib.repeated || !states(lib.value, kRecord, 0)) std::abort();
        if (!same_values(*result.request, lib.value, kRecord, 0)) std::abort();
        return;
    }
    check_error(result.error);
    if (lib.accepted && !lib.repeated && states(lib.value, kRecord, 0)) std::abort();
}

const Variant* variant_named(const json& tag) {
    if (!tag.is_string()) return nullptr;
    for (const auto& variant : kTagged)
        if (variant.tag == tag.get<std::string>()) return &variant;
    return nullptr;
}

// The variant the library reader's value names, if it states exactly that variant.
const Variant* stated_variant(const Library& lib) {
    if (!lib.accepted || lib.repeated) return nullptr;
    const json& value = lib.value;
    const Variant* variant = nullptr;
    if (value.is_array() && !value.empty()) variant = variant_named(value[0]);
    if (value.is_object() && value.contains(kTag)) variant = variant_named(value.at(std::string(kTag)));
    if (variant == nullptr || !states(value, variant->members, 1)) return nullptr;
    return variant;
}

void tagged(std::string_view text, const Library& lib) {
    const auto result = trelvik::json::parse_tagged_request(text, kTag, kTagged);
    const Variant* variant = stated_variant(lib);
    if (result.ok()) {
        if (variant == nullptr || result.request->tag() != variant->tag) std::abort();
        if (result.request->text(kTag) != variant->tag) std::abort();
        if (!same_values(*result.request, lib.value, variant->members, 1)) std::abort();
        return;
    }
    check_error(result.error);
    if (variant != nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Library lib = library(text);
    fixed(text, lib);
    tagged(text, lib);
    return 0;
}
