// The tree with sorted vectors for objects must read every input as the library's tree
// of std::maps reads it: the same value, written back byte for byte the same, or the same
// error. As text, and as CBOR and MessagePack, whose readers build through the same builder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "lib/json/json.hpp"

namespace {

template <class Tree, class Read>
std::string outcome(Read read) {
    try {
        return "value " + read().dump(-1, ' ', false, Tree::error_handler_t::replace);
    } catch (const typename Tree::exception& e) {
        return std::string("error ") + e.what();
    }
}

void require_same(const std::string& ours, const std::string& library) {
    if (ours != library) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    using Library = nlohmann::basic_json<>;  // the tree of std::maps
    using Ours = trelvik::Json;
    require_same(outcome<Ours>([&] { return Ours::parse(bytes.begin(), bytes.end()); }),
                 outcome<Library>([&] { return Library::parse(bytes.begin(), bytes.end()); }));
    require_same(outcome<Ours>([&] { return Ours::from_cbor(bytes.begin(), bytes.end()); }),
                 outcome<Library>([&] { return Library::from_cbor(bytes.begin(), bytes.end()); }));
    require_same(outcome<Ours>([&] { return Ours::from_msgpack(bytes.begin(), bytes.end()); }),
                 outcome<Library>([&] { return Library::from_msgpack(bytes.begin(), bytes.end()); }));
    return 0;
}
