/*
 * Splits base64 work into slices of whole quanta, 3 bytes to 4 characters, so each slice has its
 * own place in the output.
 */
#include "tools/team-crypto/parallel_base64.hpp"

#include <atomic>

#include "lib/age/parallel.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::team_crypto {
namespace {

constexpr std::size_t kQuantaPerThread = 256 * 1024;  // 1 MiB of text

}  // namespace

void encode_base64_parallel(std::span<const std::uint8_t> data, char* out) {
    // Rounded up for a short last quantum: 7 bytes make 3 quanta, so out needs 12 characters. The
    // min below ends the last slice at 7, not 9.
    std::size_t quanta = (data.size() + 2) / 3;
    age::parallel_slices(quanta, kQuantaPerThread, [&](std::size_t begin, std::size_t end) {
        std::size_t from = begin * 3, to = std::min(end * 3, data.size());
        base64::encode_to(data.subspan(from, to - from), out + begin * 4);
    });
}

bool decode_base64_parallel(std::string_view text, std::uint8_t* out) {
    if (text.size() % 4 != 0) return false;
    auto plan = age::plan_slices(text.size() / 4, kQuantaPerThread);
    // Each segment straight into its place; only the last may end in padding.
    std::atomic<bool> refused{false};
    // Slices may run at once, hence the atomic flag. After a refusal, out may already be partly
    // written.
    age::run_slices(plan, [&](std::size_t slice, std::size_t begin, std::size_t end) {
        bool last = slice + 1 == plan.slices;
        if (!base64::decode_to(text.substr(begin * 4, (end - begin) * 4), out + begin * 3,
                               last ? base64::Padding::padded : base64::Padding::unpadded))
            refused = true;
    });
    return !refused;
}

}  // namespace trelvik::team_crypto
