#include "app/comparison_upload.hpp"

#include "app/app.hpp"
#include "model/comparison_model.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void resolve_comparison(App& app) {
    if (app.conn.waiting_for("team-comparison-choices") || !app.team.comparison.comparison) return;
    const nlohmann::json& comparison = *app.team.comparison.comparison;
    const nlohmann::json& id = json_member_or_null(comparison, "comparisonId");
    if (id.is_null()) {
        app.dispatch_request("team-resolve", resolve_params_without_id(comparison, app.team.comparison.choices));
        return;
    }
    std::vector<nlohmann::json> chunks = choice_chunks(id, app.team.comparison.choices);
    app.team.comparison.chunk_queue.emplace(std::make_move_iterator(chunks.begin()),
                                            std::make_move_iterator(chunks.end()));
    send_next_choice_chunk(app);
}

void send_next_choice_chunk(App& app) {
    auto& queue = app.team.comparison.chunk_queue;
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
    if (!app.team.comparison.comparison) return;
    const nlohmann::json& comparison = *app.team.comparison.comparison;
    nlohmann::json id = comparison.is_object() ? comparison.value("comparisonId", nlohmann::json()) : nlohmann::json();
    app.dispatch_request("team-resolve", {{"comparisonId", std::move(id)}, {"confirmed", true}});
}

}  // namespace trelvik
