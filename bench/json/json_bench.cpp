// Prints, for the tree of std::maps and for the sorted-vector tree, side by side: the heap
// the 10,000-server state takes once read (mallinfo2), the time to read it and to write
// it. Then the time to read one object of 2,000,000 keys (about 50 MB), in order and in
// reverse order, where adding members one by one would cost by the square of their number.
// Usage: bench-json [SERVERS] [KEYS] [ROUNDS]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/fixture/inventory.hpp"
#include "lib/json/json.hpp"

namespace {

using TreeOfMaps = nlohmann::basic_json<>;
using Clock = std::chrono::steady_clock;

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// The fastest of a few rounds, in milliseconds.
template <class Work>
double fastest_ms(int rounds, Work work) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

struct Figures {
    double heap_mb;
    double read_ms;
    double write_ms;
};

template <class Tree>
Figures measure_state(const std::string& text, int rounds) {
    Figures f{};
    {
        malloc_trim(0);
        const std::size_t before = heap_in_use();
        const Tree tree = Tree::parse(text);
        f.heap_mb = static_cast<double>(heap_in_use() - before) / 1e6;
        f.write_ms = fastest_ms(rounds, [&] {
            const std::string out = tree.dump();
            if (out != text) std::abort();
        });
    }
    f.read_ms = fastest_ms(rounds, [&] {
        const Tree tree = Tree::parse(text);
        if (!tree.is_object()) std::abort();
    });
    return f;
}

std::string one_object(int keys, bool reverse) {
    std::string text = "{";
    text.reserve(static_cast<std::size_t>(keys) * 25);
    for (int k = 0; k < keys; ++k) {
        const int i = reverse ? keys - 1 - k : k;
        char member[64];
        // Zero-padded, so that the order of the numbers is the order of the keys.
        std::snprintf(member, sizeof member, "%s\"member-%010d\":%d", k == 0 ? "" : ",", i, i);
        text += member;
    }
    text += "}";
    return text;
}

template <class Tree>
double read_object_ms(const std::string& text, int keys, int rounds) {
    return fastest_ms(rounds, [&] {
        const Tree tree = Tree::parse(text);
        if (tree.size() != static_cast<std::size_t>(keys)) std::abort();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int servers = argc > 1 ? std::atoi(argv[1]) : trelvik::bench::kInventoryServers;
    const int keys = argc > 2 ? std::atoi(argv[2]) : 2'000'000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

    const std::string state = trelvik::bench::inventory_state(servers).dump();
    const Figures maps = measure_state<TreeOfMaps>(state, rounds);
    const Figures vectors = measure_state<trelvik::Json>(state, rounds);
    std::printf("state of %d servers, %.1f MB of text\n", servers, static_cast<double>(state.size()) / 1e6);
    std::printf("%-22s %12s %12s %12s\n", "", "heap MB", "read ms", "write ms");
    std::printf("%-22s %12.1f %12.1f %12.1f\n", "tree of std::maps", maps.heap_mb, maps.read_ms, maps.write_ms);
    std::printf("%-22s %12.1f %12.1f %12.1f\n", "sorted vectors", vectors.heap_mb, vectors.read_ms, vectors.write_ms);

    const std::string in_order = one_object(keys, false);
    const std::string reversed = one_object(keys, true);
    std::printf("\none object of %d keys, %.1f MB of text: read ms\n", keys,
                static_cast<double>(reversed.size()) / 1e6);
    std::printf("%-22s %12s %12s\n", "", "in order", "reversed");
    const int object_rounds = std::max(1, rounds / 2);
    std::printf("%-22s %12.1f %12.1f\n", "tree of std::maps", read_object_ms<TreeOfMaps>(in_order, keys, object_rounds),
                read_object_ms<TreeOfMaps>(reversed, keys, object_rounds));
    std::printf("%-22s %12.1f %12.1f\n", "sorted vectors", read_object_ms<trelvik::Json>(in_order, keys, object_rounds),
                read_object_ms<trelvik::Json>(reversed, keys, object_rounds));
    return 0;
}
