// What lies over the page: the command palette, the one open form, and the
// dialogs a reply can raise (output text, inventory preview, host key scan,
// the AI approval the user pinned).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "lib/json/json.hpp"

#include "app/form_slot.hpp"
#include "model/command_palette.hpp"

namespace trelvik {

// The whole text of a proposal whose "status" entry is cut, asked for while its
// approval is on screen: the approval's id, and the text once it came.
struct ApprovalPreview {
    std::string id;
    std::optional<std::string> text;
};

struct Dialogs {
    CommandPalette palette;
    FormSlot form;
    std::optional<std::pair<std::string, std::string>> output_dialog;  // title, text
    std::optional<trelvik::Json> preview;                              // {"kind", "value"}
    std::optional<trelvik::Json> host_key_scan;
    std::optional<std::string> shown_approval;
    std::optional<ApprovalPreview> approval_preview;

    // A form or a reply's dialog is open (the secret dialog is the Secrets').
    bool modal_open() const { return form.has_value() || preview || host_key_scan || output_dialog; }
    // Shows a text in the output dialog.
    void show_output(std::string title, std::string text) {
        output_dialog = std::make_pair(std::move(title), std::move(text));
    }
    // Opens a form in place of the open one, whose edit lease goes back.
    void open_form(Form next) { form.put(std::move(next)); }
    // Closes the open form; its edit lease goes back.
    void close_form() { form.clear(); }
    // The dialogs a reply raised go.
    void close_reply_dialogs() {
        output_dialog.reset();
        host_key_scan.reset();
        preview.reset();
    }
};

}  // namespace trelvik
