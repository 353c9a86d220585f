/*
 * Sends one queued chunk of comparison choices per call; once the queue is absent or empty, it
 * drops it and sends the confirmed resolve request, whose id is null without a comparison object.
 */
#include "vault/comparison_state.hpp"

#include "core/app.hpp"

namespace trelvik {

void send_next_choice_chunk(App& app) {
    auto& queue = app.comparison.chunk_queue;
    if (queue && !queue->empty()) {
        // Moved out first, because pop_front destroys the element.
        nlohmann::json params = std::move(queue->front());
        queue->pop_front();
        app.request("team-comparison-choices", std::move(params));
        return;
    }
    queue.reset();
    nlohmann::json id = nullptr;
    if (app.comparison.comparison && app.comparison.comparison->is_object())
        id = app.comparison.comparison->value("comparisonId", nlohmann::json());
    app.request("team-resolve", {{"comparisonId", id}, {"confirmed", true}});
}

}  // namespace trelvik
