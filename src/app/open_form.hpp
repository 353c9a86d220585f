// The frame's side of the open form: the write context it was opened against,
// its edit lease in a shared store, the flags its dialog needs, and afterwards
// what it asked for (generator, invitation check, inventory preview, submit)
// or its closing.
#pragma once

#include <cstddef>
#include <string>

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

struct App;

struct FormFrameFlags {
    bool lease_pending = false;  // a shared-store write form waits for its lease
    bool writable = true;
    bool join_ready = true;  // a join form's code is the one last checked
    bool write_form = false;
};

struct FormFrameResult {
    bool submit_requested = false;
    bool close_requested = false;
};

// The invitation code's SHA-256 as 64 lower-case hex digits ("" without an
// "invitation" field hashes the empty text).
std::string invitation_fingerprint(const Form& form);
// The join form's code is the one the last invitation check examined.
bool invitation_checked(const Form& form);

// The submit button's text: the method's own where its form names one.
std::string_view form_submit_label(const Form& form);

// Stamps the write context, asks for the lease once, adds the missing repeat
// field of the passphrase forms, and works out the dialog's flags.
FormFrameFlags prepare_open_form(App& app, Form& form);

// Closes the form (handing back its lease) or sends what it asked for and puts
// it back into the slot.
void finish_open_form(App& app, Form form, const FormFrameResult& result);

// The "scopes" of an AI grant for its "scope" choice.
trelvik::Json grant_scopes(const trelvik::Json& scope);
// A grant form's "scope" choice becomes the request's "scopes".
void grant_scopes_from_choice(trelvik::Json& params);

}  // namespace trelvik
