// The App's side of the team workspaces: the comparison of a conflicting
// shared state with the own values, the tab the workspaces page shows, and
// what a running "team-prepare" leads to.
#pragma once

#include "model/comparison_state.hpp"

namespace trelvik {

struct TeamWorkspace {
    ComparisonState comparison;
    bool comparison_show_changes = false;  // the comparison lists changed entries, not one kind
    bool workspaces_tab = false;           // members and invitations, not the stores
    bool prepare_opens_form = false;       // the "team-prepare" reply opens the create form
    bool prepare_for_inventory = false;    // ... for a support inventory

    // A "team-prepare" was answered: whether the create form opens; the
    // request's purpose is used up.
    bool take_prepare_opens_form() {
        const bool opens = prepare_opens_form;
        prepare_opens_form = false;
        return opens;
    }
    // A new store: the comparison and a preparation under way go.
    void reset() {
        comparison = ComparisonState{};
        prepare_opens_form = false;
        prepare_for_inventory = false;
    }
};

}  // namespace trelvik
