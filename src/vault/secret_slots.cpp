#include "vault/secret_slots.hpp"

#include <chrono>

#include "vault/secret_wipe.hpp"

namespace trelvik {

void RevealedSecret::replace(std::string next, Instant now) {
    wipe();
    text.swap(next);  // `next` now holds the emptied old buffer
    wipe_string(next);
    deadline = now + std::chrono::seconds(15);
}

void RevealedSecret::wipe() noexcept { wipe_string(text); }

}  // namespace trelvik
