#include "app/comparison_upload.hpp"

#include "app/app.hpp"

namespace trelvik {

void send_next_choice_chunk(App& app) {
    auto& queue = app.comparison.chunk_queue;
    // No queue: the upload was cancelled or failed, so a late chunk reply must
    // not confirm the resolution behind the user's back.
    if (!queue) return;
    if (!queue->empty()) {
        nlohmann::json params = std::move(queue->front());
        queue->pop_front();
        app.dispatch_request("team-comparison-choices", std::move(params));
        return;
    }
    queue.reset();
    if (!app.comparison.comparison) return;
    const nlohmann::json& comparison = *app.comparison.comparison;
    nlohmann::json id = comparison.is_object() ? comparison.value("comparisonId", nlohmann::json()) : nlohmann::json();
    app.dispatch_request("team-resolve", {{"comparisonId", std::move(id)}, {"confirmed", true}});
}

}  // namespace trelvik
