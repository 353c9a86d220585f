#include "model/secret_slots.hpp"

#include <chrono>

#include "platform/secure_wipe.hpp"

namespace trelvik {

void RevealedSecret::replace(std::string next, Instant now) {
    wipe();
    text.swap(next);  // `next` now holds the emptied old buffer
    wipe_text(next);
    deadline = now + std::chrono::seconds(15);
}

void RevealedSecret::wipe() noexcept { wipe_text(text); }

}  // namespace trelvik
