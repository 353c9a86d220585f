#include "tools/team-crypto/parallel_base64.hpp"

#include <cstring>
#include <vector>

#include "lib/age/parallel.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::team_crypto {
namespace {

constexpr std::size_t kQuantaPerThread = 256 * 1024;  // 1 MiB of text

}  // namespace

void encode_base64_parallel(std::span<const std::uint8_t> data, char* out) {
  std::size_t quanta = (data.size() + 2) / 3;
  age::parallel_slices(quanta, kQuantaPerThread, [&](std::size_t begin, std::size_t end) {
    std::size_t from = begin * 3, to = std::min(end * 3, data.size());
    base64::encode_to(data.subspan(from, to - from), out + begin * 4);
  });
}

std::optional<secure::SecureBytes> decode_base64_parallel(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto plan = age::plan_slices(text.size() / 4, kQuantaPerThread);
  if (plan.slices == 1) return base64::decode(text);
  // Each segment on its own; only the last may end in padding.
  std::vector<std::optional<secure::SecureBytes>> parts(plan.slices);
  age::run_slices(plan, [&](std::size_t slice, std::size_t begin, std::size_t end) {
    bool last = slice + 1 == plan.slices;
    parts[slice] = base64::decode(text.substr(begin * 4, (end - begin) * 4),
                                  last ? base64::Padding::padded : base64::Padding::unpadded);
  });
  std::vector<std::size_t> offsets(plan.slices, 0);
  std::size_t total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i]) return std::nullopt;
    offsets[i] = total;
    total += parts[i]->size();
  }
  secure::SecureBytes out(total);
  age::run_slices(plan, [&](std::size_t slice, std::size_t, std::size_t) {
    std::memcpy(out.data() + offsets[slice], parts[slice]->data(), parts[slice]->size());
  });
  return out;
}

}  // namespace trelvik::team_crypto
