/*
 * Sends the decisions one chunk at a time and confirms them at the end. resolve_comparison fills
 * the queue and sends its first chunk; each later call of send_next_choice_chunk sends one more,
 * and the call that finds the queue empty sends "team-resolve".
 */
#include "app/comparison_upload.hpp"

#include "app/app.hpp"
#include "model/comparison_model.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void resolve_comparison(App& app) {
    if (app.conn.waiting_for("team-comparison-choices") || !app.team.comparison.comparison) return;
    const trelvik::Json& comparison = *app.team.comparison.comparison;
    const trelvik::Json& id = json_member_or_null(comparison, "comparisonId");
    if (id.is_null()) {
        app.dispatch_request("team-resolve", resolve_params_without_id(comparison, app.team.comparison.choices));
        return;
    }
    std::vector<trelvik::Json> chunks = choice_chunks(id, app.team.comparison.choices);
    // With 250 choices the queue gets chunks of 100, 100 and 50, and the fourth call confirms.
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
        trelvik::Json params = std::move(queue->front());
        queue->pop_front();
        app.dispatch_request("team-comparison-choices", std::move(params));
        return;
    }
    // Removed before confirming, so a further call returns at the check above and sends no second
    // confirmation.
    queue.reset();
    if (!app.team.comparison.comparison) return;
    const trelvik::Json& comparison = *app.team.comparison.comparison;
    trelvik::Json id = comparison.is_object() ? comparison.value("comparisonId", trelvik::Json()) : trelvik::Json();
    app.dispatch_request("team-resolve", {{"comparisonId", std::move(id)}, {"confirmed", true}});
}

}  // namespace trelvik
