#include "backend/json.hpp"

namespace trelvik::backend {

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string_view> text_member(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    const auto& s = v->get_ref<const JsonText&>();
    return std::string_view(s.data(), s.size());
}

std::optional<std::int64_t> integer_member(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (v == nullptr) return std::nullopt;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

bool is_true(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

const Json& array_member(const Json& object, std::string_view key) {
    static const Json empty = Json::array();
    const Json* v = member(object, key);
    return v != nullptr && v->is_array() ? *v : empty;
}

JsonText dump(const Json& value) {
    JsonText out;
    dump_into(value, out);
    return out;
}

namespace {

using LibraryWriter = nlohmann::detail::serializer<Json>;

// True when the text goes out as it is: plain ASCII with nothing to escape. Anything
// else (an escape, a byte above 0x7F that may need replacing) is the library's.
bool verbatim(const JsonText& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return false;
    return true;
}

// The library's compact output, byte for byte, written without its per-byte escape
// machine for the texts that need none (nearly all of a document): a 17 MB document
// took about 80 ms through the library alone. Only containers (to reach their texts)
// and plain texts are written here; every other value, and a text to escape, goes
// through the library's writer, which shares `out`.
class FastWriter {
public:
    explicit FastWriter(JsonText& out)
        : out_(out),
          library_(nlohmann::detail::output_adapter<char, JsonText>(out), ' ', Json::error_handler_t::replace) {}

    void write(const Json& value) {
        switch (value.type()) {
            case Json::value_t::object: {
                out_.push_back('{');
                bool first = true;
                for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
                    if (!first) out_.push_back(',');
                    first = false;
                    text(key);
                    out_.push_back(':');
                    write(item);
                }
                out_.push_back('}');
                return;
            }
            case Json::value_t::array: {
                out_.push_back('[');
                bool first = true;
                for (const auto& item : value.get_ref<const Json::array_t&>()) {
                    if (!first) out_.push_back(',');
                    first = false;
                    write(item);
                }
                out_.push_back(']');
                return;
            }
            case Json::value_t::string: text(value.get_ref<const JsonText&>()); return;
            default: library_.dump(value, false, false, 0); return;
        }
    }

private:
    void text(const JsonText& s) {
        if (!verbatim(s)) {
            library_.dump(Json(s), false, false, 0);
            return;
        }
        out_.push_back('"');
        out_.append(s);
        out_.push_back('"');
    }

    JsonText& out_;
    LibraryWriter library_;
};

}  // namespace

void dump_into(const Json& value, JsonText& out) { FastWriter(out).write(value); }

}  // namespace trelvik::backend
