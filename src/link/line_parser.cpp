// The reader's JSON parse. A reply line of the whole state is about 17 MB; the
// library's own reader takes well over 100 ms for it, so lines are read with
// simdjson's on-demand parser straight into the JSON value the App keeps. Whatever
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
    std::size_t depth_ = 0;
};

std::optional<json> parse_with_library(std::string_view line) {
    json result;
    DepthLimitedBuilder builder(result);
    const bool ok = json::sax_parse(line.begin(), line.end(), &builder, json::input_format_t::json, true);
    if (!ok || result.is_discarded()) return std::nullopt;
    return result;
}

enum class Built { Ok, TooDeep, Unsure };

namespace od = simdjson::ondemand;

// Builds the App's value straight from the line while simdjson walks it on demand:
// no document of the whole line is built beside the value. Keys come in the backend's
// sorted order, so each member is placed at the end of its map without a search; a
// repeated key keeps the last value, as the library reader does. Non-negative integers
// are unsigned and negative ones signed, as the library reader makes them. Texts without
// escapes are copied from the line itself; only escaped ones pass through the parser's
// text buffer, and are wiped there at once.
class Converter {
public:
    explicit Converter(const char* end) : end_(end) {}

    template <class Item>
    Built build(Item& item, json& out, std::size_t depth) {
        od::json_type type{};
        if (item.type().get(type) != simdjson::SUCCESS) return Built::Unsure;
        switch (type) {
            case od::json_type::array: {
                if (++depth > kMaxDepth) return Built::TooDeep;
                od::array array;
                if (item.get_array().get(array) != simdjson::SUCCESS) return Built::Unsure;
                out = json::array();
                auto& items = out.get_ref<json::array_t&>();
                for (auto element : array) {
                    od::value value;
                    if (std::move(element).get(value) != simdjson::SUCCESS) return Built::Unsure;
                    items.emplace_back();
                    if (Built b = build(value, items.back(), depth); b != Built::Ok) return b;
                }
                return Built::Ok;
            }
            case od::json_type::object: {
                if (++depth > kMaxDepth) return Built::TooDeep;
                od::object object;
                if (item.get_object().get(object) != simdjson::SUCCESS) return Built::Unsure;
                out = json::object();
                auto& members = out.get_ref<json::object_t&>();
                for (auto member : object) {
                    od::field field;
                    if (std::move(member).get(field) != simdjson::SUCCESS) return Built::Unsure;
                    std::string key;
                    if (!key_of(field, key)) return Built::Unsure;
                    auto it = members.emplace_hint(members.end(), std::move(key), nullptr);
                    if (Built b = build(field.value(), it->second, depth); b != Built::Ok) return b;
                }
                return Built::Ok;
            }
            case od::json_type::string: {
                std::string text;
                if (!text_of(item, text)) return Built::Unsure;
                out = std::move(text);
                return Built::Ok;
            }
            case od::json_type::number: return number_of(item, out);
            case od::json_type::boolean: {
                bool value = false;
                if (item.get_bool().get(value) != simdjson::SUCCESS) return Built::Unsure;
                out = value;
                return Built::Ok;
            }
            case od::json_type::null: {
                bool null = false;
                if (item.is_null().get(null) != simdjson::SUCCESS || !null) return Built::Unsure;
                out = nullptr;
                return Built::Ok;
            }
        }
        return Built::Unsure;
    }

private:
    // Where the item's token starts in the line (empty when it is not known).
    static std::string_view token_of(od::value& item) { return item.raw_json_token(); }
    static std::string_view token_of(od::document& item) {
        std::string_view token;
        if (item.raw_json_token().get(token) != simdjson::SUCCESS) return {};
        return token;
    }

    static bool has_backslash(const char* text, std::size_t length) {
        // Most texts are a few bytes long, where a call to memchr costs more than the loop.
        if (length > 32) return std::memchr(text, '\\', length) != nullptr;
        for (std::size_t i = 0; i < length; ++i)
            if (text[i] == '\\') return true;
        return false;
    }

    // The text of a string token (its quotes and the white space after it included),
    // when it holds no escape.
    static std::optional<std::string_view> plain_text(std::string_view token) {
        while (!token.empty() && token.back() != '"') token.remove_suffix(1);
        if (token.size() < 2) return std::nullopt;
        const std::string_view text = token.substr(1, token.size() - 2);
        if (has_backslash(text.data(), text.size())) return std::nullopt;
        return text;
    }

    // The key from `start` (just past its opening quote) to its closing quote, when it
    // holds no escape.
    std::optional<std::string_view> plain_key(const char* start) const {
        for (const char* p = start; p < end_; ++p) {
            if (*p == '"') return std::string_view(start, static_cast<std::size_t>(p - start));
            if (*p == '\\') return std::nullopt;
        }
        return std::nullopt;
    }

    static void keep_and_wipe(std::string_view unescaped, std::string& out) {
        out.assign(unescaped);
        secure::wipe(const_cast<char*>(unescaped.data()), unescaped.size());
    }

    template <class Item>
    bool text_of(Item& item, std::string& out) {
        const std::string_view token = token_of(item);
        if (token.empty()) return false;
        if (auto plain = plain_text(token)) {
            od::raw_json_string raw;
            if (item.get_raw_json_string().get(raw) != simdjson::SUCCESS) return false;
            out.assign(*plain);
            return true;
        }
        std::string_view unescaped;
        if (item.get_string().get(unescaped) != simdjson::SUCCESS) return false;
        keep_and_wipe(unescaped, out);
        return true;
    }

    bool key_of(od::field& field, std::string& out) {
        if (auto plain = plain_key(field.key().raw())) {
            out.assign(*plain);
            return true;
        }
        std::string_view unescaped;
        if (field.unescaped_key().get(unescaped) != simdjson::SUCCESS) return false;
        keep_and_wipe(unescaped, out);
        return true;
    }

    template <class Item>
    Built number_of(Item& item, json& out) {
        const std::string_view token = token_of(item);
        if (token.empty()) return Built::Unsure;
        const bool minus = token.front() == '-';
        od::number number;
        if (item.get_number().get(number) != simdjson::SUCCESS) return Built::Unsure;
        switch (number.get_number_type()) {
            case od::number_type::signed_integer: {
                const std::int64_t v = number.get_int64();
                // "-0" is a signed integer for the library reader.
                if (v == 0 && minus) return Built::Unsure;
                if (v >= 0) out = static_cast<std::uint64_t>(v);
                else out = v;
                return Built::Ok;
            }
            case od::number_type::unsigned_integer: out = number.get_uint64(); return Built::Ok;
            case od::number_type::floating_point_number: {
                const double v = number.get_double();
                // "-0" is a signed integer for the library reader, "-0.0" a float: the
                // parsed number no longer tells them apart.
                if (v == 0 && std::signbit(v)) return Built::Unsure;
                out = v;
                return Built::Ok;
            }
        }
        return Built::Unsure;
    }

    const char* end_;
};

// The parser keeps its buffers between lines (a 17 MB state would otherwise have them
// allocated, and wiped, for every line). They hold the positions of the line's tokens,
// no text: escaped texts are wiped from the text buffer as they are read.
struct LineParser {
    od::parser parser;

    // The state grows a little with most writes: room to grow is added at once, so
    // that the buffers are not given back and taken anew for every state a few bytes
    // longer than the last.
    void make_room(std::size_t size) {
        if (parser.capacity() >= size) return;
        // A failure here shows again in the parse, which then falls back.
        if (parser.allocate(size + size / 4 + 65536) != simdjson::SUCCESS) return;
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
    od::document document;
    if (fast.parser.iterate(line.data(), line.size(), line.size() + kLinePadding).get(document) != simdjson::SUCCESS)
        return parse_with_library(line);
    json result;
    Converter converter(line.data() + line.size());
    Built built = converter.build(document, result, 0);
    // Whatever follows the value is for the library reader to judge.
    if (built == Built::Ok && document.current_location().error() != simdjson::OUT_OF_BOUNDS) built = Built::Unsure;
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

}  // namespace trelvik::wire
