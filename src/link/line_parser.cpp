// The reader's JSON parse. A reply line of the whole state is about 17 MB; the
// library's own reader takes well over 100 ms for it, so lines are parsed with
// simdjson and its document is turned into the JSON value the App keeps. Whatever
// simdjson refuses, or reads in a way that could differ from the library reader
// (a negative zero), goes through the library reader, whose verdict and value stand:
// the fast path never accepts a line the library reader would refuse, nor builds
// another value.
#include <cmath>
#include <cstring>

#include <simdjson.h>

#include "lib/secure/secure_memory.hpp"
#include "link/wire.hpp"

namespace trelvik::wire {
namespace {

using json = nlohmann::json;

static_assert(kLinePadding >= simdjson::SIMDJSON_PADDING);

// Builds the value through nlohmann's own DOM builder and refuses nesting
// deeper than kMaxDepth (the library itself has no limit).
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(json& result) : dom_(result, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return ++depth_ <= kMaxDepth && dom_.start_object(n); }
    bool key(std::string& v) { return dom_.key(v); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return ++depth_ <= kMaxDepth && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
};

std::optional<json> parse_with_library(std::string_view line) {
    json result;
    DepthLimitedBuilder builder(result);
    const bool ok = json::sax_parse(line.begin(), line.end(), &builder, json::input_format_t::json, true);
    if (!ok || result.is_discarded()) return std::nullopt;
    return result;
}

enum class Built { Ok, TooDeep, Unsure };

// Turns simdjson's document into the App's value. Keys come in the backend's sorted
// order, so each member is placed at the end of its map without a search; a repeated
// key keeps the last value, as the library reader does. Non-negative integers are
// unsigned and negative ones signed, as the library reader makes them.
class Converter {
public:
    explicit Converter(const std::uint8_t* strings) : strings_(strings) {}

    Built build(simdjson::dom::element element, json& out, int depth) {
        using simdjson::dom::element_type;
        switch (element.type()) {
            case element_type::ARRAY: {
                if (++depth > kMaxDepth) return Built::TooDeep;
                const simdjson::dom::array array = element.get_array().value_unsafe();
                out = json::array();
                auto& items = out.get_ref<json::array_t&>();
                items.reserve(array.size());
                for (simdjson::dom::element item : array) {
                    items.emplace_back();
                    if (Built b = build(item, items.back(), depth); b != Built::Ok) return b;
                }
                return Built::Ok;
            }
            case element_type::OBJECT: {
                if (++depth > kMaxDepth) return Built::TooDeep;
                const simdjson::dom::object object = element.get_object().value_unsafe();
                out = json::object();
                auto& members = out.get_ref<json::object_t&>();
                for (simdjson::dom::key_value_pair field : object) {
                    note_text(field.key);
                    auto it = members.emplace_hint(members.end(), std::string(field.key), nullptr);
                    if (Built b = build(field.value, it->second, depth); b != Built::Ok) return b;
                }
                return Built::Ok;
            }
            case element_type::STRING: {
                const std::string_view text = element.get_string().value_unsafe();
                note_text(text);
                out = std::string(text);
                return Built::Ok;
            }
            case element_type::INT64: {
                const std::int64_t v = element.get_int64().value_unsafe();
                if (v >= 0) out = static_cast<std::uint64_t>(v);
                else out = v;
                return Built::Ok;
            }
            case element_type::UINT64: out = element.get_uint64().value_unsafe(); return Built::Ok;
            case element_type::DOUBLE: {
                const double v = element.get_double().value_unsafe();
                // "-0" is a signed integer for the library reader, "-0.0" a float: the
                // document no longer tells them apart.
                if (v == 0 && std::signbit(v)) return Built::Unsure;
                out = v;
                return Built::Ok;
            }
            case element_type::BOOL: out = element.get_bool().value_unsafe(); return Built::Ok;
            case element_type::NULL_VALUE: out = nullptr; return Built::Ok;
        }
        return Built::Unsure;
    }

    // End of the part of the parser's text buffer that holds this line's texts.
    std::size_t strings_used() const { return used_; }

private:
    void note_text(std::string_view text) {
        // Each text sits in the buffer followed by a NUL.
        const auto end =
            static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(text.data()) - strings_) + text.size() + 1;
        if (end > used_) used_ = end;
    }

    const std::uint8_t* strings_;
    std::size_t used_ = 0;
};

// The parser keeps its buffers between lines (a 17 MB state needs about 150 MB of
// them, which would otherwise be allocated, and wiped, for every line). They hold
// the texts of the last line, so the part a line used is wiped after it.
struct LineParser {
    simdjson::dom::parser parser;

    // The state grows a little with most writes: room to grow is added at once, so
    // that the buffers are not given back (and wiped whole) and taken anew for
    // every state a few bytes longer than the last.
    void make_room(std::size_t size) {
        if (parser.capacity() >= size && parser.doc.capacity() >= size) return;
        const std::size_t room = size + size / 4 + 65536;
        // A failure here shows again in the parse, which then falls back.
        if (parser.doc.capacity() < size && parser.doc.allocate(room) != simdjson::SUCCESS) return;
        if (parser.capacity() < size && parser.allocate(room) != simdjson::SUCCESS) return;
    }

    void wipe_texts(std::size_t used) {
        auto& doc = parser.doc;
        if (doc.string_buf) secure::wipe(doc.string_buf.get(), used);
    }
    std::size_t text_capacity() {
        // As simdjson sizes its text buffer for the capacity it has.
        const std::size_t capacity = parser.doc.capacity();
        return capacity == 0 ? 0 : SIMDJSON_ROUNDUP_N(5 * capacity / 3 + simdjson::SIMDJSON_PADDING, 64);
    }
    void wipe_tape() {
        auto& doc = parser.doc;
        if (!doc.tape) return;
        // The first word of the tape points at its last.
        const std::size_t words = (doc.tape[0] & simdjson::internal::JSON_VALUE_MASK) + 1;
        secure::wipe(doc.tape.get(), words * sizeof(std::uint64_t));
    }
};

LineParser& line_parser() {
    thread_local LineParser parser;
    return parser;
}

}  // namespace

std::optional<json> parse_padded_line(std::string_view line) {
    // A byte order mark is not white space; nlohmann would skip it silently.
    if (line.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    // nlohmann stops at a NUL byte as if the input ended there, so whatever
    // follows it would go unchecked; JSON has no place for a raw NUL anyway.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) return std::nullopt;

    LineParser& fast = line_parser();
    fast.make_room(line.size());
    simdjson::dom::element root;
    if (fast.parser.parse(line.data(), line.size(), false).get(root) != simdjson::SUCCESS) {
        // Cut off anywhere: the whole text buffer may hold parts of the line.
        fast.wipe_texts(fast.text_capacity());
        return parse_with_library(line);
    }
    json result;
    Converter converter(fast.parser.doc.string_buf.get());
    const Built built = converter.build(root, result, 0);
    // A conversion that stopped early saw only some of the texts.
    fast.wipe_texts(built == Built::Ok ? converter.strings_used() : fast.text_capacity());
    fast.wipe_tape();
    if (built == Built::Ok) return result;
    secure::wipe_json(result);
    if (built == Built::TooDeep) return std::nullopt;
    return parse_with_library(line);
}

std::optional<json> parse_line(std::string_view line) {
    secure::SecretString padded;
    padded.reserve(line.size() + kLinePadding);
    padded.assign(line.data(), line.size());
    auto result = parse_padded_line(padded);
    secure::wipe(padded);
    return result;
}

bool is_valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

}  // namespace trelvik::wire
