// The form model: every create, edit and confirmation step of the application is
// one Form — a title, the backend method sent on submit, typed fields, the record
// being edited and the base request params. Drawing lives in the form dialog; this
// file holds the data, the builders, the submit label and the payload rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

#include "lib/secure/secret_text.hpp"
#include "model/inventory_selection.hpp"

namespace trelvik {

enum class FieldKind : std::uint8_t {
    Text,       // one-line edit
    ReadOnly,   // selectable, not editable
    Password,   // masked; wiped when the form is dropped
    Multiline,  // seven rows, label above
    Integer,    // decimal text, parsed at payload time
    Checkbox,   // "true" or "false"
    Select,     // drop-down over FormField::options
};

struct SelectOption {
    std::string value;
    std::string label;
    friend bool operator==(const SelectOption&, const SelectOption&) = default;
};

struct FormField {
    std::string key;  // "_..." and "passwordRepeat" never reach the payload
    std::string label;
    secure::SecretText value;  // every kind keeps its value as text
    FieldKind kind = FieldKind::Text;
    std::vector<SelectOption> options;  // Select only, in display order
    std::optional<std::string> heading;
    std::optional<std::string> hint;
    bool advanced = false;
};

struct PasswordGeneratorOptions {
    std::uint64_t length = 0;
    bool open = false;
    bool lower = false;
    bool upper = false;
    bool digits = false;
    bool symbols = false;
    bool vnc = false;  // classic VNC password: 8 ASCII characters
};

// The last "team-preview-invitation" result for the form.
struct InvitationPreview {
    std::string fingerprint;  // SHA-256 of the examined code, 64 lower-case hex digits
    std::string address;      // the shared store's service
};

// Either the request params or the German error text for the form's error line.
struct FormPayload {
    std::optional<trelvik::Json> params;
    std::string error;
    bool ok() const { return params.has_value(); }
};

// The members of a form. Form adds the builders and wipes its secrets whenever
// its contents are released (destroyed or overwritten by another form).
struct FormData {
    std::string title;
    std::string action;    // backend method sent on submit
    std::string wrap_key;  // non-empty: values travel as one object under this member
    std::vector<FormField> fields;
    std::string error;  // empty: no error
    std::optional<std::string> confirmation;
    std::optional<std::string> message;
    std::optional<std::string> repository_options_server;
    std::optional<InvitationPreview> invitation_preview;
    std::optional<PasswordGeneratorOptions> generator;
    std::optional<InventorySelection> inventory;
    trelvik::Json values = trelvik::Json::object();
    trelvik::Json params = trelvik::Json::object();
    std::optional<trelvik::Json> pending_generate;
    std::optional<trelvik::Json> pending_invitation_check;
    std::uint64_t id = 0;  // client request id of every request of this form; 0 until it first opens
    std::uint64_t error_count = 0;
    bool confirmed = false;
    bool advanced_shown = false;
    bool lease_requested = false;
};

class Form : public FormData {
public:
    // A new form, without an id until the App's form slot opens it.
    static Form create(std::string title, std::string action);
    static Form with_values(std::string title, std::string action, std::string wrap_key, trelvik::Json values);

    Form(const Form&) = default;
    Form(Form&&) noexcept = default;
    Form& operator=(const Form& other);
    Form& operator=(Form&& other) noexcept;
    ~Form();

    // Builders chain on a temporary (Form::create(...).field(...)) and on a named form.
    Form& field(std::string key, std::string label, std::string_view value, FieldKind kind,
                std::vector<SelectOption> options = {}) &;
    Form&& field(std::string key, std::string label, std::string_view value, FieldKind kind,
                 std::vector<SelectOption> options = {}) &&;
    Form& field_string(std::string key, std::string label, std::string value, FieldKind kind,
                       std::vector<SelectOption> options = {}) &;
    Form&& field_string(std::string key, std::string label, std::string value, FieldKind kind,
                        std::vector<SelectOption> options = {}) &&;
    Form& field_int(std::string key, std::string label, std::int32_t value, FieldKind kind) &;
    Form&& field_int(std::string key, std::string label, std::int32_t value, FieldKind kind) &&;
    // Start text from values[key]: a number as JSON writes it, an array's text items
    // joined with ", ", a text as is, anything else empty.
    Form& field_from_values(std::string key, std::string label, FieldKind kind,
                            std::vector<SelectOption> options = {}) &;
    Form&& field_from_values(std::string key, std::string label, FieldKind kind,
                             std::vector<SelectOption> options = {}) &&;
    // Heading / hint of the most recently appended field; throws std::logic_error on
    // a form without fields.
    Form& heading(std::string text) &;
    Form&& heading(std::string text) &&;
    Form& hint(std::string text) &;
    Form&& hint(std::string text) &&;
    Form& with_params(trelvik::Json params) &;
    Form&& with_params(trelvik::Json params) &&;
    Form& with_confirmation(std::string text) &;
    Form&& with_confirmation(std::string text) &&;

    // The submit button's text by the verb of the form's action (save, preview, export);
    // a method whose form says more names its own text beside its reply.
    std::string_view submit_label() const;

    // The request params, or the first validation error. Does not change the form.
    FormPayload payload() const;

    // Zeros every Password field's whole buffer (length 0) and every text the form
    // carries in JSON (values, params, pending requests: an invitation code is a
    // secret). Runs whenever the form's contents are released.
    void drop();

private:
    Form() = default;
};

// The value text field_from_values takes from a JSON value.
std::string field_text_from_json(const trelvik::Json& value);

// The first field with this key, or nullptr.
FormField* find_field(std::vector<FormField>& fields, std::string_view key);
const FormField* find_field(const std::vector<FormField>& fields, std::string_view key);

// ("", "Nicht zugeordnet"), then (element "id", element "name") per element of
// source[list_key] when it is an array.
std::vector<SelectOption> select_options(const trelvik::Json& source, std::string_view list_key);

}  // namespace trelvik
