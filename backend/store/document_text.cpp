#include "backend/store/document_text.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace trelvik::backend {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// One past the closing quote of the text starting at p (a quote).
std::size_t string_end(std::string_view t, std::size_t p) {
    for (std::size_t from = p + 1;;) {
        const void* q = std::memchr(t.data() + from, '"', t.size() - from);
        if (q == nullptr) return kNone;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - t.data());
        std::size_t slashes = 0;
        while (at - slashes > p + 1 && t[at - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return at + 1;
        from = at + 1;
    }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One past the value starting at p; kNone when it runs off the text or has a space
// outside a text (the form this reader does not cut).
std::size_t value_end(std::string_view t, std::size_t p) {
    if (p >= t.size()) return kNone;
    char c = t[p];
    if (c == '"') return string_end(t, p);
    if (c == '{' || c == '[') {
        std::size_t depth = 0;
        while (p < t.size()) {
            c = t[p];
            if (c == '"') {
                p = string_end(t, p);
                if (p == kNone) return kNone;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return p + 1;
            } else if (is_space(c)) {
                return kNone;
            }
            ++p;
        }
        return kNone;
    }
    while (p < t.size() && t[p] != ',' && t[p] != '}' && t[p] != ']') {
        if (is_space(t[p])) return kNone;
        ++p;
    }
    return p;
}

// The elements of a list's text, or the (name, value) members of an object's text.
bool cut_list(std::string_view t, std::vector<std::string_view>& out) {
    std::size_t p = 1;
    if (t.size() >= 2 && t[1] == ']') return t.size() == 2;
    for (;;) {
        std::size_t end = value_end(t, p);
        if (end == kNone || end >= t.size()) return false;
        out.push_back(t.substr(p, end - p));
        if (t[end] == ']') return end + 1 == t.size();
        if (t[end] != ',') return false;
        p = end + 1;
    }
}

bool cut_object(std::string_view t, std::vector<std::pair<std::string_view, std::string_view>>& out) {
    std::size_t p = 1;
    if (t.size() >= 2 && t[1] == '}') return t.size() == 2;
    for (;;) {
        if (p >= t.size() || t[p] != '"') return false;
        std::size_t name_end = string_end(t, p);
        if (name_end == kNone || name_end >= t.size() || t[name_end] != ':') return false;
        std::size_t end = value_end(t, name_end + 1);
        if (end == kNone || end >= t.size()) return false;
        out.emplace_back(t.substr(p, name_end - p), t.substr(name_end + 1, end - name_end - 1));
        if (t[end] == '}') return end + 1 == t.size();
        if (t[end] != ',') return false;
        p = end + 1;
    }
}

std::optional<Json> parse_text(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<JsonText> parse_name(std::string_view quoted) {
    auto name = parse_text(quoted);
    if (!name || !name->is_string()) return std::nullopt;
    return std::move(name->get_ref<JsonText&>());
}

}  // namespace

std::optional<DocumentPieces> cut_document(std::string_view text) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
    std::vector<std::pair<std::string_view, std::string_view>> members;
    if (!cut_object(text, members)) return std::nullopt;
    DocumentPieces pieces;
    pieces.members.reserve(members.size());
    for (const auto& [name, value] : members) {
        DocumentPieces::Member& member = pieces.members.emplace_back();
        member.name = name;
        member.value = value;
        if (value.front() == '[' && !cut_list(value, member.elements)) return std::nullopt;
        if (value.front() == '{' && !cut_object(value, member.members)) return std::nullopt;
    }
    return pieces;
}

std::optional<Json> parse_pieces(const DocumentPieces& pieces) {
    // Lists this long are parsed in parts on several threads; the rest of the document
    // is small beside them and parsed by the same threads, a member at a time.
    constexpr std::size_t kPart = 512;
    struct Task {
        const DocumentPieces::Member* member;
        Json* target;
        std::size_t first = 0, count = 0;  // elements of a list parsed in parts
    };
    Json doc = Json::object();
    // Every member is in place before the tasks take their addresses: adding a member to
    // an object may move the others.
    std::vector<JsonText> names;
    names.reserve(pieces.members.size());
    for (const auto& member : pieces.members) {
        auto name = parse_name(member.name);
        if (!name || doc.contains(*name)) return std::nullopt;
        doc[*name] = nullptr;
        names.push_back(std::move(*name));
    }
    std::vector<Task> tasks;
    for (std::size_t m = 0; m < pieces.members.size(); ++m) {
        const auto& member = pieces.members[m];
        Json& target = doc[names[m]];
        if (member.value.front() == '[' && member.elements.size() > kPart) {
            target = Json::array();
            target.get_ref<Json::array_t&>().resize(member.elements.size());
            for (std::size_t first = 0; first < member.elements.size(); first += kPart)
                tasks.push_back({&member, &target, first, std::min(kPart, member.elements.size() - first)});
        } else {
            tasks.push_back({&member, &target});
        }
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            for (std::size_t i = next++; i < tasks.size() && !failed; i = next++) {
                const Task& task = tasks[i];
                if (task.count == 0) {
                    auto value = parse_text(task.member->value);
                    if (!value) failed = true;
                    else *task.target = std::move(*value);
                    continue;
                }
                auto& list = task.target->get_ref<Json::array_t&>();
                for (std::size_t k = task.first; k < task.first + task.count; ++k) {
                    auto value = parse_text(task.member->elements[k]);
                    if (!value) {
                        failed = true;
                        break;
                    }
                    list[k] = std::move(*value);
                }
            }
        } catch (...) {
            failed = true;
        }
    };
    // A few threads: scrypt has just run on one core, so others are usually free; more
    // threads mostly wait on each other's allocations.
    constexpr std::size_t kThreads = 4;
    const std::size_t threads_wanted =
        std::min({tasks.size(), kThreads, std::size_t{std::max(1u, std::thread::hardware_concurrency())}});
    const std::size_t helpers = threads_wanted > 0 ? threads_wanted - 1 : 0;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    try {
        for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    } catch (...) {
        // Fewer threads than asked for: the ones there are finish the work.
    }
    work();
    for (auto& thread : threads) thread.join();
    if (failed) return std::nullopt;
    return doc;
}

}  // namespace trelvik::backend
