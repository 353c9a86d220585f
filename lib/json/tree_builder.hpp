#pragma once
// Builds a JSON tree from the reader's events, for trees whose objects are sorted
// vectors (SortedFlatMap). The members of every open object wait in one shared list and
// become their object at its end in one step: in order (as texts we wrote come) they are
// moved over as they are, otherwise sorted once. Adding them one by one in the order
// read would move every later member for each key that sorts before them, and a text
// with its keys in reverse order would take time by the square of their number.
//
// The result is the tree the library's own builder makes: a repeated key keeps its last
// value, a value alone is the root, and a failed reading leaves the root as it was.
// Arrays wait the same way, so that objects and arrays get exactly the room they need.
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/json/sorted_flat_map.hpp"
#include "lib/secure/wipe_json.hpp"

namespace trelvik::json_tree {

template <class BasicJson>
class TreeBuilder {
public:
    using number_integer_t = typename BasicJson::number_integer_t;
    using number_unsigned_t = typename BasicJson::number_unsigned_t;
    using number_float_t = typename BasicJson::number_float_t;
    using string_t = typename BasicJson::string_t;
    using binary_t = typename BasicJson::binary_t;
    using object_t = typename BasicJson::object_t;
    using array_t = typename BasicJson::array_t;

    explicit TreeBuilder(BasicJson& root, bool allow_exceptions = true)
        : root_(root), allow_exceptions_(allow_exceptions) {}
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;
    // What a failed reading left half built may hold secrets.
    ~TreeBuilder() {
        for (auto& member : members_) {
            secure::wipe_json(member.second);
            secure::wipe(member.first);
        }
        for (auto& item : items_) secure::wipe_json(item);
    }

    bool null() { return put(BasicJson(nullptr)); }
    bool boolean(bool v) { return put(BasicJson(v)); }
    bool number_integer(number_integer_t v) { return put(BasicJson(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(BasicJson(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(BasicJson(v)); }
    bool string(string_t& v) { return put(BasicJson(v)); }
    bool binary(binary_t& v) { return put(BasicJson(std::move(v))); }

    bool start_object(std::size_t length) {
        // Against the bound of the tree of std::maps this tree stands in for, so that the
        // same lengths are refused as before.
        refuse_excessive(length, std::map<string_t, BasicJson>().max_size(), "excessive object size: ");
        open_.push_back({true, members_.size()});
        return true;
    }
    bool key(string_t& k) {
        members_.emplace_back(k, nullptr);
        return true;
    }
    bool end_object() {
        const auto first = members_.begin() + static_cast<std::ptrdiff_t>(open_.back().first);
        open_.pop_back();
        BasicJson object(BasicJson::value_t::object);
        object.template get_ref<object_t&>() = object_t::from_members(
            std::make_move_iterator(first), std::make_move_iterator(members_.end()), Repeated::KeepLast);
        members_.erase(first, members_.end());
        return put(std::move(object));
    }
    bool start_array(std::size_t length) {
        refuse_excessive(length, array_t().max_size(), "excessive array size: ");
        open_.push_back({false, items_.size()});
        return true;
    }
    bool end_array() {
        const auto first = items_.begin() + static_cast<std::ptrdiff_t>(open_.back().first);
        open_.pop_back();
        BasicJson array(BasicJson::value_t::array);
        array.template get_ref<array_t&>().assign(std::make_move_iterator(first),
                                                  std::make_move_iterator(items_.end()));
        items_.erase(first, items_.end());
        return put(std::move(array));
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        errored_ = true;
        if (allow_exceptions_) throw error;
        return false;
    }
    bool is_errored() const { return errored_; }

private:
    struct Open {
        bool object;
        std::size_t first;  // its first member or item in the waiting list
    };

    bool put(BasicJson&& value) {
        if (open_.empty()) root_ = std::move(value);
        else if (open_.back().object) members_.back().second = std::move(value);
        else items_.push_back(std::move(value));
        return true;
    }

    // Binary formats announce a length; the library's builder refuses one no container
    // can hold, with this error.
    static void refuse_excessive(std::size_t length, std::size_t most, const char* what) {
        if (length != static_cast<std::size_t>(-1) && length > most) {
            throw nlohmann::detail::out_of_range::create(408, what + std::to_string(length), nullptr);
        }
    }

    BasicJson& root_;
    const bool allow_exceptions_;
    bool errored_ = false;
    std::vector<Open> open_;
    std::vector<std::pair<string_t, BasicJson>> members_;
    std::vector<BasicJson> items_;
};

}  // namespace trelvik::json_tree
