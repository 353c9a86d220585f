// The two forms that give an outside AI client a time-limited grant: one for a
// single server ("grant") and one for the whole inventory ("grant-catalog").
// The backend decides the allowed validity; the forms only ask for whole minutes.
#pragma once

#include <string>

#include "model/forms.hpp"

namespace trelvik {

// "KI-Zugriff freigeben" for the server `server_id`. Its "scope" choice is sent
// as the growing "scopes" list (see grant_scopes in app/open_form.hpp).
Form server_grant_form(const std::string& server_id);

// "Bestandsverwaltung per MCP freigeben": a free client label and the minutes.
Form catalog_grant_form();

}  // namespace trelvik
