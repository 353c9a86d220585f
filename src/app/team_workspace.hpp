// The App's side of the team workspaces: the comparison of a conflicting
// shared state with the own values, the tab the workspaces page shows, and
// what a running "team-prepare" leads to.
#pragma once

#include "model/comparison_state.hpp"

namespace trelvik {

struct TeamWorkspace {
    ComparisonState comparison;
    bool prepare_opens_form = false;     // the "team-prepare" reply opens the create form
    bool prepare_for_inventory = false;  // ... for a support inventory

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

    // The comparison lists the changed entries (true) or the entries of one kind.
    void show_changed_entries(bool changed) { changed_entries_ = changed; }
    bool changed_entries_shown() const { return changed_entries_; }
    // The workspaces page shows members and invitations (true) or the stores.
    void show_members_tab(bool members) { members_tab_ = members; }
    bool members_tab() const { return members_tab_; }

private:
    bool changed_entries_ = false;
    bool members_tab_ = false;
};

}  // namespace trelvik
