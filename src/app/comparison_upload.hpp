// The upload of the user's choices for a shared store's comparison, in chunks.
#pragma once

namespace trelvik {

struct App;

// Submits the decisions of the open comparison: in chunks of 100 followed by
// "team-resolve", or, for a comparison without an id, as one "team-resolve".
// Does nothing while a chunk is under way.
void resolve_comparison(App& app);

// Sends the next queued choice chunk, or "team-resolve" once none is left.
void send_next_choice_chunk(App& app);

}  // namespace trelvik
