// The reader's JSON parse. A reply line of the whole state is about 17 MB; the
// library's own reader takes well over 100 ms for it, so lines are read with
// simdjson's on-demand parser straight into the JSON value the App keeps. Whatever
// simdjson refuses, or reads in a way that could differ from the library reader
// (a negative zero), goes through the library reader, whose verdict and value stand:
// the fast path never accepts a line the library reader would refuse, nor builds
// another value. Of a float simdjson only checks the syntax; its value is read from its
// text as strtod reads it.
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

#include <simdjson.h>

#include "lib/secure/secure_memory.hpp"
#include "link/wire.hpp"

namespace trelvik::wire {
namespace {

using json = trelvik::Json;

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

// Whether `texts` still describe `tree`: the same result object, each list the same
// node with the same element vector, each record the same object. A tree that was
// replaced, or whose lists or records were replaced, fails; its records are not used.
bool texts_describe(const json& tree, const RecordTexts& texts) {
    if (!tree.is_object() || tree.get_ptr<const json::object_t*>() != texts.root) return false;
    for (const auto& list : texts.lists) {
        auto it = tree.find(list.member);
        if (it == tree.end() || &*it != list.node || !it->is_array()) return false;
        const auto& items = it->get_ref<const json::array_t&>();
        if (&items != list.items || items.size() != list.records.size()) return false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& record = list.records[i];
            if (record.length == 0) continue;
            if (!items[i].is_object() || items[i].get_ptr<const json::object_t*>() != record.node) return false;
        }
    }
    return true;
}

// The records of one list of the texts handed back, offered to the same list of the new
// reply: a record whose text is byte for byte the same (by length and digest) is found
// there. With the tree those texts were read into, its node is taken over at once. After
// a write most records come in the same place as before, or one place off where a record
// came or went; only from the second record found in neither place on are the old
// digests indexed.
class ListReuse {
public:
    ListReuse(const RecordTexts::List& texts, json* nodes)
        : texts_(texts), nodes_(nodes ? &nodes->get_ref<json::array_t&>() : nullptr), used_(texts.records.size()) {}

    // The place of an unused old record with exactly this text, or kNotTaken.
    std::size_t find(const RecordDigest& digest) {
        if (same(cursor_, digest)) return use(cursor_);
        if (same(cursor_ + 1, digest)) return use(cursor_ + 1);
        if (++misses_ < 2) return RecordTexts::kNotTaken;
        if (by_digest_.empty()) index();
        auto it = by_digest_.find(digest);
        if (it == by_digest_.end() || !same(it->second, digest)) return RecordTexts::kNotTaken;
        return use(it->second);
    }

    // The old record's node, when a tree came with the texts.
    json* node(std::size_t k) const { return nodes_ ? &(*nodes_)[k] : nullptr; }

private:
    // A record is offered once. With a tree, only while its node is still the record its
    // text was read into: once taken it is a moved-from null, so no second offer, from
    // this list or any other reading of it, can hand it out again.
    bool same(std::size_t k, const RecordDigest& digest) const {
        if (k >= used_.size() || used_[k] || texts_.records[k].length == 0) return false;
        if (nodes_ != nullptr) {
            const json& node = (*nodes_)[k];
            if (!node.is_object() || node.get_ptr<const json::object_t*>() != texts_.records[k].node) return false;
        }
        return texts_.records[k].digest == digest;
    }
    std::size_t use(std::size_t k) {
        used_[k] = true;
        cursor_ = k + 1;
        return k;
    }
    void index() {
        by_digest_.reserve(used_.size());
        for (std::size_t k = 0; k < used_.size(); ++k)
            if (texts_.records[k].length != 0) by_digest_.emplace(texts_.records[k].digest, k);
    }

    const RecordTexts::List& texts_;
    json::array_t* nodes_;
    std::vector<bool> used_;
    std::size_t cursor_ = 0;
    int misses_ = 0;
    std::unordered_map<RecordDigest, std::size_t, RecordDigestHash> by_digest_;
};

// Where a value stands in the reply: the members of the result are where lists of
// records are looked for.
enum class Place { Root, Result, Inside };

// Builds the App's value straight from the line while simdjson walks it on demand:
// no document of the whole line is built beside the value. Keys come in the backend's
// sorted order, so each member is placed at the end of its map without a search; a key
// out of that order (a repeated one too) leaves the line to the library reader. Non-negative integers
// are unsigned and negative ones signed, as the library reader makes them. Texts without
// escapes are copied from the line itself; only escaped ones pass through the parser's
// text buffer, and are wiped there at once.
class Converter {
public:
    explicit Converter(std::string_view line, RecordReuse* reuse = nullptr)
        : begin_(line.data()), end_(line.data() + line.size()), reuse_(reuse) {}

    template <class Item>
    Built build(Item& item, json& out, std::size_t depth, Place place = Place::Inside) {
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
                items.shrink_to_fit();
                return Built::Ok;
            }
            case od::json_type::object: {
                if (++depth > kMaxDepth) return Built::TooDeep;
                od::object object;
                if (item.get_object().get(object) != simdjson::SUCCESS) return Built::Unsure;
                return build_object(object, out, depth, place);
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
                if (!literal_alone(token_of(item), value ? "true" : "false")) return Built::Unsure;
                out = value;
                return Built::Ok;
            }
            case od::json_type::null: {
                bool null = false;
                if (item.is_null().get(null) != simdjson::SUCCESS || !null) return Built::Unsure;
                if (!literal_alone(token_of(item), "null")) return Built::Unsure;
                out = nullptr;
                return Built::Ok;
            }
        }
        return Built::Unsure;
    }

    std::size_t reused() const { return reused_; }
    std::size_t unfilled() const { return unfilled_; }

private:
    Built build_object(od::object& object, json& out, std::size_t depth, Place place) {
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        for (auto member : object) {
            od::field field;
            if (std::move(member).get(field) != simdjson::SUCCESS) return Built::Unsure;
            std::string key;
            if (!key_of(field, key)) return Built::Unsure;
            // The backend writes keys sorted. Any other order is the library reader's, which
            // sorts an object once where adding here would move the later members each time.
            if (!members.empty() && !(members.rbegin()->first < key)) return Built::Unsure;
            const std::size_t before = members.size();
            auto it = members.emplace_hint(members.end(), std::move(key), nullptr);
            // A repeated "result", or a repeated member of it, would leave texts of a value
            // that the later one replaced: such a reply is read afresh, without reuse.
            if (members.size() == before && place != Place::Inside && reuse_ != nullptr) return Built::Unsure;
            Built b = Built::Ok;
            if (place == Place::Result && reuse_ != nullptr)
                b = build_member(field.value(), it->first, it->second, depth);
            else if (place == Place::Root && it->first == "result")
                b = build(field.value(), it->second, depth, Place::Result);
            else b = build(field.value(), it->second, depth);
            if (b != Built::Ok) return b;
        }
        // The value is kept for as long as the state is shown: room for its members alone
        // (growing by doubling leaves up to as much again unused).
        members = json::object_t(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
        if (place == Place::Result && reuse_ != nullptr && reuse_->texts != nullptr) {
            reuse_->texts->root = out.get_ptr<const json::object_t*>();
            // Each member added after a list moved its value: the lists' places are taken
            // once the result is whole.
            for (auto& list : reuse_->texts->lists) list.node = &members.find(list.member)->second;
        }
        return Built::Ok;
    }

    // A member of the result: an array is a list of records where its elements are objects.
    Built build_member(od::value& value, const std::string& name, json& out, std::size_t depth) {
        od::json_type type{};
        if (value.type().get(type) != simdjson::SUCCESS) return Built::Unsure;
        if (type != od::json_type::array) return build(value, out, depth);
        if (++depth > kMaxDepth) return Built::TooDeep;
        od::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS) return Built::Unsure;

        std::optional<ListReuse> reuse;
        if (StateHandback* previous = reuse_->previous) {
            if (const RecordTexts::List* list = previous->texts->list(name)) {
                json* nodes = previous->tree.is_null() ? nullptr : const_cast<json*>(list->node);
                reuse.emplace(*list, nodes);
            }
        }
        RecordTexts::List texts;
        texts.member = name;
        out = json::array();
        auto& items = out.get_ref<json::array_t&>();
        for (auto element : array) {
            od::value item;
            if (std::move(element).get(item) != simdjson::SUCCESS) return Built::Unsure;
            if (item.type().get(type) != simdjson::SUCCESS) return Built::Unsure;
            if (type != od::json_type::object) {
                texts.records.emplace_back();
                items.emplace_back();
                if (Built b = build(item, items.back(), depth); b != Built::Ok) return b;
                continue;
            }
            if (depth + 1 > kMaxDepth) return Built::TooDeep;
            od::object record;
            std::string_view text;
            if (item.get_object().get(record) != simdjson::SUCCESS || record.raw_json().get(text) != simdjson::SUCCESS)
                return Built::Unsure;
            texts.records.push_back(
                {static_cast<std::size_t>(text.data() - begin_), text.size(), nullptr, record_digest(text)});
            if (reuse) {
                const std::size_t from = reuse->find(texts.records.back().digest);
                if (from != RecordTexts::kNotTaken) {
                    texts.records.back().taken_from = from;
                    ++reused_;
                    if (json* node = reuse->node(from)) {
                        items.push_back(std::move(*node));
                    } else {
                        items.emplace_back();  // for the App to fill from its own state
                        ++unfilled_;
                    }
                    continue;
                }
            }
            // Back to the record's start, to build it member by member.
            bool filled = false;
            if (record.reset().get(filled) != simdjson::SUCCESS) return Built::Unsure;
            items.emplace_back();
            if (Built b = build_object(record, items.back(), depth + 1, Place::Inside); b != Built::Ok) return b;
        }
        items.shrink_to_fit();
        if (RecordTexts* kept = reuse_->texts) {
            for (std::size_t i = 0; i < items.size(); ++i)
                if (texts.records[i].length != 0) texts.records[i].node = items[i].get_ptr<const json::object_t*>();
            // A place to fill is a null until then: its node is set when it is filled.
            texts.node = &out;
            texts.items = &items;
            kept->lists.push_back(std::move(texts));
        }
        return Built::Ok;
    }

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
                // simdjson reads a float of 20 or more significant digits as 0; the token
                // read again gives the value strtod gives the library reader.
                double v = 0;
                const std::string_view digits = number_text(token);
                const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
                if (error != std::errc() || end != digits.data() + digits.size()) return Built::Unsure;
                // "-0" is a signed integer for the library reader, "-0.0" a float: the
                // parsed number no longer tells them apart.
                if (v == 0 && std::signbit(v)) return Built::Unsure;
                out = v;
                return Built::Ok;
            }
        }
        return Built::Unsure;
    }

    // Whether the token is the literal and white space alone. simdjson reads a value alone
    // on its line as "false" whatever byte follows it, and as null when the byte after the
    // next one (past the line's end there) is white space or a bracket.
    static bool literal_alone(std::string_view token, std::string_view literal) {
        if (token.substr(0, literal.size()) != literal) return false;
        for (char c : token.substr(literal.size()))
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
        return true;
    }

    // The number at the start of a token, without the white space after it.
    static std::string_view number_text(std::string_view token) {
        std::size_t n = 0;
        auto in_number = [](char c) {
            return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
        };
        while (n < token.size() && in_number(token[n])) ++n;
        return token.substr(0, n);
    }

    const char* begin_;
    const char* end_;
    RecordReuse* reuse_;
    std::size_t reused_ = 0;
    std::size_t unfilled_ = 0;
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

std::uint64_t next_texts_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

LineParser& line_parser() {
    // Scratch room of the reading thread, as an allocator keeps per thread: no line sees another's.
    thread_local LineParser parser;
    return parser;
}

}  // namespace

std::optional<json> parse_padded_line(std::string_view line) {
    RecordReuse none;
    return parse_padded_line(line, none);
}

std::optional<json> parse_padded_line(std::string_view line, RecordReuse& reuse) {
    if (reuse.texts != nullptr) *reuse.texts = RecordTexts{};
    reuse.reused = 0;
    // A byte order mark is not white space; nlohmann would skip it silently.
    if (line.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    // nlohmann stops at a NUL byte as if the input ended there, so whatever
    // follows it would go unchecked; JSON has no place for a raw NUL anyway.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) return std::nullopt;

    // Texts alone are offered as they are; texts with a tree only while they still
    // describe it.
    if (reuse.previous != nullptr &&
        (!reuse.previous->texts ||
         (!reuse.previous->tree.is_null() && !texts_describe(reuse.previous->tree, *reuse.previous->texts))))
        reuse.previous = nullptr;
    const bool reusing = reuse.previous != nullptr || reuse.texts != nullptr;

    LineParser& fast = line_parser();
    fast.make_room(line.size());
    od::document document;
    if (fast.parser.iterate(line.data(), line.size(), line.size() + kLinePadding).get(document) != simdjson::SUCCESS)
        return parse_with_library(line);
    json result;
    Converter converter(line, reusing ? &reuse : nullptr);
    Built built = converter.build(document, result, 0, Place::Root);
    // Whatever follows the value is for the library reader to judge.
    if (built == Built::Ok && document.current_location().error() != simdjson::OUT_OF_BOUNDS) built = Built::Unsure;
    reuse.reused = converter.reused();
    if (built == Built::Ok) {
        if (reuse.texts != nullptr) {
            reuse.texts->serial = next_texts_serial();
            reuse.texts->unfilled = converter.unfilled();
            if (converter.unfilled() > 0) reuse.texts->taken_from_texts = reuse.previous->texts->serial;
        }
        return result;
    }
    // The library reader's tree is described by no texts.
    if (reuse.texts != nullptr) *reuse.texts = RecordTexts{};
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
