// Keeps the repository choices of the credential and key-assignment forms in
// step with the server chosen in the same form.
#pragma once

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// For the forms whose method offers repositories (FormTraits::no_repository_label):
// when the "serverId" field names another server than the choices were built for,
// the "repositoryId" field becomes a choice of that server's repositories (after the
// empty choice). The first build keeps a repository of the server and clears any
// other; a later server change always clears it. Other forms are left alone.
void update_repository_options(Form& form, const trelvik::Json& state);

}  // namespace trelvik
