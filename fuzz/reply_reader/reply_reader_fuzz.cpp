// The reader of the backend's replies against the library reader. The input is two
// replies, one a line (a single line is both): the first is read with its texts kept and
// its result handed back, the second is read reusing that tree and again afresh, and the
// first once more reusing the second's tree. Every reading must build exactly what the
// library reader builds (number kinds and float bits included), or be refused where it
// refuses, and the texts kept must describe the tree they came with.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "link/record_digest.hpp"
#include "link/wire.hpp"

namespace {

using json = trelvik::Json;
using trelvik::RecordTexts;
using trelvik::StateHandback;
using trelvik::wire::kLinePadding;
using trelvik::wire::kMaxDepth;
using trelvik::wire::RecordReuse;

// The line with the parser's padding after it. The real reader's padding is whatever the
// lines before left there; here it is chosen by the input: bytes that would close and
// extend a value, white space, closing brackets or NULs.
std::string padded(std::string_view line, std::size_t choice) {
    static constexpr std::string_view kFills[] = {"1]}\"0,", " ", "]", std::string_view("\0", 1)};
    const std::string_view fill = kFills[choice % std::size(kFills)];
    std::string out(line);
    for (std::size_t i = 0; i < kLinePadding; ++i) out.push_back(fill[i % fill.size()]);
    return out;
}

std::size_t depth_of(const json& value) {
    std::size_t deepest = 0;
    if (value.is_object() || value.is_array())
        for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
    return value.is_object() || value.is_array() ? deepest + 1 : 0;
}

// What the reader must build: the library reader's value, where it is a single value
// within the depth limit on a line with no NUL and no byte order mark.
std::optional<json> expected(std::string_view line) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF" || line.find('\0') != std::string_view::npos) return std::nullopt;
    json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded() || depth_of(value) > kMaxDepth) return std::nullopt;
    return value;
}

bool same(const json& a, const json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
            if (it.key() != jt.key() || !same(it.value(), jt.value())) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    if (a.is_number_float()) {
        const double x = a.get<double>(), y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

void agree(const std::optional<json>& got, const std::optional<json>& want) {
    if (got.has_value() != want.has_value()) std::abort();
    if (got && !same(*got, *want)) std::abort();
}

// The texts point at the very nodes of the value's result, and each record's text reads
// as the record it names and has the digest they give it.
void check_texts(const json& value, const RecordTexts& texts, std::string_view line) {
    if (texts.lists.empty()) return;
    if (!value.is_object() || !value.contains("result")) std::abort();
    const json& result = value.at("result");
    if (!result.is_object() || result.get_ptr<const json::object_t*>() != texts.root) std::abort();
    std::set<std::string> members;
    for (const auto& list : texts.lists) {
        if (!members.insert(list.member).second) std::abort();
        auto it = result.find(list.member);
        if (it == result.end() || &*it != list.node || !it->is_array()) std::abort();
        const auto& items = it->get_ref<const json::array_t&>();
        if (&items != list.items || items.size() != list.records.size()) std::abort();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& record = list.records[i];
            if (record.length == 0) {
                if (items[i].is_object()) std::abort();
                continue;
            }
            if (!items[i].is_object() || items[i].get_ptr<const json::object_t*>() != record.node) std::abort();
            if (record.offset > line.size() || record.length > line.size() - record.offset) std::abort();
            const auto text = line.substr(record.offset, record.length);
            if (record.digest != trelvik::record_digest(text)) std::abort();
            const json read = json::parse(text.begin(), text.end(), nullptr, false);
            if (read.is_discarded() || !same(read, items[i])) std::abort();
        }
    }
}

struct Reading {
    std::optional<json> value;
    std::shared_ptr<RecordTexts> texts = std::make_shared<RecordTexts>();
};

// With texts alone handed back, the records found there are filled as the App fills
// them: from `shown` (the tree those texts were read into) or, without it, from their text.
Reading read(const std::string& line_padded, StateHandback* previous, Reading* shown = nullptr) {
    const std::string_view line(line_padded.data(), line_padded.size() - kLinePadding);
    Reading out;
    RecordReuse reuse{previous, out.texts.get()};
    out.value = trelvik::wire::parse_padded_line(line, reuse);
    if (reuse.reused > 0 && (previous == nullptr || reuse.previous == nullptr)) std::abort();
    out.texts->line.assign(line_padded);
    if (out.texts->unfilled > 0) {
        if (!out.value || previous == nullptr || !previous->tree.is_null()) std::abort();
        json* shown_tree =
            shown != nullptr && shown->value && shown->value->is_object() && shown->value->contains("result")
                ? &(*shown->value)["result"]
                : nullptr;
        if (!trelvik::wire::fill_taken_records((*out.value)["result"], *out.texts, shown_tree,
                                               shown != nullptr ? shown->texts.get() : nullptr))
            std::abort();
    }
    if (out.value) check_texts(*out.value, *out.texts, line);
    else if (!out.texts->lists.empty()) std::abort();
    return out;
}

// The reading's result with its texts, as the App hands a replaced tree back.
StateHandback hand_back(Reading& reading) {
    StateHandback out;
    if (reading.value && reading.value->is_object() && reading.value->contains("result"))
        out.tree = std::move((*reading.value)["result"]);
    out.texts = reading.texts;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lf = input.find('\n');
    const std::string first = padded(input.substr(0, lf), size);
    const std::string second = padded(lf == std::string_view::npos ? input : input.substr(lf + 1), size);
    const std::string_view first_line(first.data(), first.size() - kLinePadding);
    const std::string_view second_line(second.data(), second.size() - kLinePadding);
    const auto want_first = expected(first_line);
    const auto want_second = expected(second_line);

    Reading a = read(first, nullptr);
    agree(a.value, want_first);
    agree(trelvik::wire::parse_padded_line(second_line), want_second);

    // The texts of a alone: b's records found there filled from their own text, and from
    // a's tree.
    StateHandback texts_of_a{nullptr, a.texts};
    agree(read(second, &texts_of_a).value, want_second);
    Reading a_again = read(first, nullptr);
    StateHandback texts_of_a_again{nullptr, a_again.texts};
    agree(read(second, &texts_of_a_again, &a_again).value, want_second);

    StateHandback from_a = hand_back(a);
    Reading b = read(second, &from_a);
    agree(b.value, want_second);

    StateHandback from_b = hand_back(b);
    Reading c = read(first, &from_b);
    agree(c.value, want_first);
    return 0;
}
