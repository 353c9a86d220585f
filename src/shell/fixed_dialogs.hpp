// The four fixed modal dialogs: the revealed secret ("secret"), the host key
// check ("hostscan"), a text result ("output") and the approval of an outside AI
// client's request ("approval"). Each draws what the frame hands it and never stores.
#pragma once

#include <string>

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;
class ShellContext;

// The bodies; each returns true when its close button or Escape ended it (or,
// for the host key, when the key was confirmed). `secret`: the revealed value.
bool secret_value_dialog(PageContext app, const std::string& secret);
bool host_key_dialog_body(PageContext app, const trelvik::Json& scan);
bool result_text_dialog(const std::string& title, const std::string& text);

// The modals around the bodies; true when the dialog closed.
bool secret_dialog(PageContext app, const std::string& secret);
bool host_key_dialog(PageContext app, const trelvik::Json& scan);
bool show_output_dialog(const std::string& title, const std::string& text);
// Stays until the request leaves the pending list; Escape does not end it.
void show_approval_dialog(ShellContext app, const trelvik::Json& approval);

// "{host}:{port}" with the port as JSON writes it (a text keeps its quotes).
std::string host_key_server_line(const trelvik::Json& scan);

}  // namespace trelvik
