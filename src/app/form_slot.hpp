// The App's one open form. A form that opens here for the first time gets the
// next id of this App (the first is 1), which its requests carry. Whatever way a
// form leaves the slot, a granted edit lease ("editToken" in its params) goes back
// to the backend, unless the caller takes the form out to keep the lease alive (the
// "import-ssh" confirmation) or there is no lease to return (a state reset, a
// refused lease).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/forms.hpp"

namespace trelvik {

class FormSlot {
public:
    using LeaseReturn = std::function<void(const std::string& edit_token)>;

    FormSlot() = default;
    FormSlot(const FormSlot&) = delete;
    FormSlot& operator=(const FormSlot&) = delete;
    ~FormSlot() { discard(); }

    void set_lease_return(LeaseReturn hand_back) { hand_back_ = std::move(hand_back); }

    bool has_value() const { return form_.has_value(); }
    explicit operator bool() const { return form_.has_value(); }
    Form* operator->() { return &*form_; }
    const Form* operator->() const { return &*form_; }
    Form& operator*() { return *form_; }
    const Form& operator*() const { return *form_; }

    // Puts a form in; the form it replaces hands back its lease. Named rather than an
    // assignment so that pages open and close forms through the dialogs' intent methods.
    void put(Form next) {
        if (next.id == 0) next.id = next_id_++;
        std::optional<Form> old = std::exchange(form_, std::move(next));
        if (old) release(std::move(*old));
    }
    // Drops the open form; its lease goes back.
    void clear() {
        std::optional<Form> old = std::exchange(form_, std::nullopt);
        if (old) release(std::move(*old));
    }
    // Takes the form out; its lease now belongs to the caller.
    std::optional<Form> take() { return std::exchange(form_, std::nullopt); }
    // Drops the open form without returning its lease.
    void discard() { form_.reset(); }
    // Drops a form that was taken out, handing back its lease.
    void release(Form form) {
        const std::string token = edit_token(form);
        if (!token.empty() && hand_back_) hand_back_(token);
    }

    // The lease a form holds: its params' "editToken" when a non-empty text.
    static std::string edit_token(const Form& form) {
        if (form.params.is_object()) {
            auto it = form.params.find("editToken");
            if (it != form.params.end() && it->is_string()) return it->get<std::string>();
        }
        return {};
    }

private:
    std::optional<Form> form_;
    LeaseReturn hand_back_;
    std::uint64_t next_id_ = 1;
};

}  // namespace trelvik
