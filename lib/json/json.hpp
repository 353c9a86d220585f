#pragma once
// The one JSON tree of the window and the backend: the library's value type with sorted
// vectors for objects (SortedFlatMap), so that it reads and writes every text exactly as
// a tree of std::maps would, in about half the memory.
//
// Every reading into this type (parse, the binary formats, a reader's own handler built on
// the library's tree builder) goes through TreeBuilder, which sorts a large object once
// instead of member by member: the specialisation below stands in for the library's
// builder. The library's builder with a filter callback has no such stand-in; reading with
// a callback throws.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/json/sorted_flat_map.hpp"
#include "lib/json/tree_builder.hpp"

namespace trelvik {

using Json = nlohmann::basic_json<json_tree::SortedFlatMap, std::vector, std::string, bool, std::int64_t, std::uint64_t,
                                  double, std::allocator, nlohmann::adl_serializer, std::vector<std::uint8_t>>;

// Sets every member of `from` (an object) in `object` (an object, or null for an empty
// one), as `object[key] = value` for each member in turn would. A record takes any number
// of members this way without its members moving for each one.
inline void assign_members(Json& object, const Json& from) {
    if (object.is_null()) object = Json::object();
    const auto& source = from.get_ref<const Json::object_t&>();
    object.get_ref<Json::object_t&>().assign_sorted(source.begin(), source.end());
}

}  // namespace trelvik

NLOHMANN_JSON_NAMESPACE_BEGIN
namespace detail {

template <>
class json_sax_dom_parser<::trelvik::Json> : public ::trelvik::json_tree::TreeBuilder<::trelvik::Json> {
public:
    using TreeBuilder::TreeBuilder;
};

template <>
class json_sax_dom_callback_parser<::trelvik::Json> : public ::trelvik::json_tree::TreeBuilder<::trelvik::Json> {
public:
    json_sax_dom_callback_parser(::trelvik::Json& root, const ::trelvik::Json::parser_callback_t&,
                                 bool allow_exceptions)
        : TreeBuilder(root, allow_exceptions) {
        throw std::logic_error("reading JSON with a filter callback is not offered for this tree");
    }
};

}  // namespace detail
NLOHMANN_JSON_NAMESPACE_END
