#include "model/secret_slots.hpp"

#include <chrono>

#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"

namespace trelvik {

void RevealedSecret::replace(std::string next, Instant now) {
    wipe();
    text.swap(next);  // `next` now holds the emptied old buffer
    secure::wipe(next);
    deadline = now + std::chrono::seconds(15);
}

void RevealedSecret::wipe() noexcept { secure::wipe(text); }

}  // namespace trelvik
