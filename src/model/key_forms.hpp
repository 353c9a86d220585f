// The forms behind the SSH key pages: generating, importing and assigning a key
// with the summary of the place it will serve, editing, rotating, removing and
// releasing a key, and the live summary of the assignment form.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// The key's name for a summary: the name of the key with that id when it is a
// non-empty text, else the id itself, else "Keiner".
std::string key_display_name(const trelvik::Json& state, std::string_view key_id);

// The key the target (the repository when given, else the server's SSH access)
// uses now, and the summary text naming server, repository and that key.
std::pair<std::string, std::string> key_target_summary(const trelvik::Json& state, const trelvik::Json& server,
                                                       const trelvik::Json* repository);

// (id, name) of every server whose "archived" is not true, in the state's order.
std::vector<SelectOption> active_server_options(const trelvik::Json& servers);

// Gives a generate or import form its target: the scope server's SSH access with
// its summary and confirmation, or the key vault of the store without a scope.
Form add_key_server_fields(Form form, const trelvik::Json* scope, const trelvik::Json& state);

Form key_generate_form(const trelvik::Json* scope, const trelvik::Json& state);
// `path` is the chosen file; the name starts as its last component.
Form key_import_form(std::string_view path, const trelvik::Json* scope, const trelvik::Json& state);
Form key_assign_form(const trelvik::Json& key, const trelvik::Json* scope, const trelvik::Json& state);

// Runs every frame while an assignment form is drawn: writes the chosen server,
// repository and the target's current key into the params, the summary into the
// message, and unticks the confirmation when any of them changed.
void assign_key_form_summary(Form& form, const trelvik::Json& state);

// The forms of a key's "Mehr" menu.
Form key_edit_form(const trelvik::Json& key);
Form key_rotate_form(const trelvik::Json& key);
Form key_delete_form(const trelvik::Json& key);
// Releasing one use of a key; `link_text` names the use.
Form key_release_form(const trelvik::Json& key, std::string_view server_id, std::string_view repository_id,
                      std::string_view link_text);

// "Archivieren", or "Aus Archiv holen" for an archived key.
std::string_view key_archive_label(const trelvik::Json& key);
// "{name}.pub", the public key export's suggested file name.
std::string key_public_file_name(const trelvik::Json& key);

}  // namespace trelvik
