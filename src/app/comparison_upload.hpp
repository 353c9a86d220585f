// The upload of the user's choices for a shared store's comparison, in chunks.
#pragma once

namespace trelvik {

struct App;

// Sends the next queued choice chunk, or "team-resolve" once none is left.
void send_next_choice_chunk(App& app);

}  // namespace trelvik
