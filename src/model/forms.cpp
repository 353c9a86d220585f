/*
 * Builds forms as lists of text fields with JSON beside them and turns them back into request
 * params. Fields are given directly or read from the record in `values`, which must therefore be
 * set before field_from_values is called. payload() copies that record, writes the converted
 * fields over it and places the result under the wrap key or directly among the params. JSON that
 * is replaced or abandoned on the way is wiped first, and drop() wipes the form's own data on
 * assignment and destruction.
 */
#include "model/forms.hpp"

#include <charconv>
#include <stdexcept>
#include <utility>

#include <openssl/crypto.h>

#include "model/json_helpers.hpp"
#include "model/unicode_text.hpp"

namespace trelvik {

namespace {

// An optional sign and one or more ASCII digits, nothing else, inside int64.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    // "+5" and "-5" are accepted, while "", "+", "+-5" and " 5" are refused. The digits are
    // checked separately so that a second sign cannot slip through once the first is removed.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a '-' but no '+'.
    const std::string_view parsed = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    // A number beyond int64, such as 9223372036854775808, sets an error code and yields nothing
    // instead of being clamped.
    if (ec != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
    return value;
}

trelvik::Json services_array(std::string_view text) {
    trelvik::Json list = trelvik::Json::array();
    std::size_t start = 0;
    // Empty items are dropped: "nginx, ,php" becomes ["nginx","php"]. The last item ends at
    // text.size(), which puts start one past it and ends the loop; an empty text takes one round
    // and gives an empty array.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const auto item = trim_unicode_whitespace(text.substr(start, comma - start));
        if (!item.empty()) list.push_back(item);
        start = comma + 1;
    }
    return list;
}

void wipe_optional_json(std::optional<trelvik::Json>& value) {
    if (value) secure::wipe_json(*value);
}

}  // namespace

Form Form::create(std::string title, std::string action) {
    Form form;
    form.title = std::move(title);
    form.action = std::move(action);
    return form;
}

Form Form::with_values(std::string title, std::string action, std::string wrap_key, trelvik::Json values) {
    Form form = create(std::move(title), std::move(action));
    form.wrap_key = std::move(wrap_key);
    form.values = std::move(values);
    return form;
}

Form& Form::operator=(const Form& other) {
    if (this != &other) {
        // The old contents are wiped before they are overwritten, since plain assignment could
        // free their buffers with the text still inside. The self-check is essential: drop() would
        // otherwise destroy the source as well.
        drop();
        FormData::operator=(other);
    }
    return *this;
}

Form& Form::operator=(Form&& other) noexcept {
    if (this != &other) {
        drop();
        FormData::operator=(std::move(other));
    }
    return *this;
}

Form::~Form() { drop(); }

Form& Form::field(std::string key, std::string label, std::string_view value, FieldKind kind,
                  std::vector<SelectOption> options) & {
    FormField f;
    f.key = std::move(key);
    f.label = std::move(label);
    f.value = value;
    f.kind = kind;
    f.options = std::move(options);
    fields.push_back(std::move(f));
    return *this;
}

Form&& Form::field(std::string key, std::string label, std::string_view value, FieldKind kind,
                   std::vector<SelectOption> options) && {
    // Inside this overload the object is an lvalue, so the call picks the & version; std::move
    // then turns its reference back into an rvalue, so that a chain can continue on the temporary.
    return std::move(field(std::move(key), std::move(label), value, kind, std::move(options)));
}

Form& Form::field_string(std::string key, std::string label, std::string value, FieldKind kind,
                         std::vector<SelectOption> options) & {
    // The value is passed as a view, which field() copies into the new field; this leaves the
    // local string intact for the wipe below.
    field(std::move(key), std::move(label), value, kind, std::move(options));
    // The text was handed over and may be a secret: leave no copy behind.
    secure::wipe(value);
    return *this;
}

Form&& Form::field_string(std::string key, std::string label, std::string value, FieldKind kind,
                          std::vector<SelectOption> options) && {
    return std::move(field_string(std::move(key), std::move(label), std::move(value), kind, std::move(options)));
}

Form& Form::field_int(std::string key, std::string label, std::int32_t value, FieldKind kind) & {
    return field(std::move(key), std::move(label), std::to_string(value), kind);
}

Form&& Form::field_int(std::string key, std::string label, std::int32_t value, FieldKind kind) && {
    return std::move(field_int(std::move(key), std::move(label), value, kind));
}

Form& Form::field_from_values(std::string key, std::string label, FieldKind kind, std::vector<SelectOption> options) & {
    // The text must be read before the next statement moves `key` away.
    std::string text = field_text_from_json(json_member_or_null(values, key));
    return field_string(std::move(key), std::move(label), std::move(text), kind, std::move(options));
}

Form&& Form::field_from_values(std::string key, std::string label, FieldKind kind,
                               std::vector<SelectOption> options) && {
    return std::move(field_from_values(std::move(key), std::move(label), kind, std::move(options)));
}

Form& Form::heading(std::string text) & {
    // The text belongs to the field added last, so calling this before any field is a programming
    // error and throws.
    if (fields.empty()) throw std::logic_error("Form::heading needs a field to attach to");
    fields.back().heading = std::move(text);
    return *this;
}

Form&& Form::heading(std::string text) && { return std::move(heading(std::move(text))); }

Form& Form::hint(std::string text) & {
    if (fields.empty()) throw std::logic_error("Form::hint needs a field to attach to");
    fields.back().hint = std::move(text);
    return *this;
}

Form&& Form::hint(std::string text) && { return std::move(hint(std::move(text))); }

Form& Form::with_params(trelvik::Json new_params) & {
    // Params are replaced as a whole, not merged: a second call discards what the first one set.
    secure::wipe_json(params);
    params = std::move(new_params);
    return *this;
}

Form&& Form::with_params(trelvik::Json new_params) && { return std::move(with_params(std::move(new_params))); }

Form& Form::with_confirmation(std::string text) & {
    confirmation = std::move(text);
    return *this;
}

Form&& Form::with_confirmation(std::string text) && { return std::move(with_confirmation(std::move(text))); }

std::string_view Form::submit_label() const {
    if (action.starts_with("save-")) return "Speichern";
    if (action.starts_with("preview-")) return "Inhalt prüfen";
    if (action.starts_with("export-")) return "Exportieren";
    return "Bestätigen";
}

FormPayload Form::payload() const {
    FormPayload out;

    const FormField* repeat = find_field(fields, "passwordRepeat");
    const FormField* password = find_field(fields, "password");
    // The passphrases are compared only when both fields exist; a form with a single password
    // field skips this.
    if (repeat && password && repeat->value.view() != password->value.view()) {
        out.error = "Die Passphrasen stimmen nicht überein.";
        return out;
    }

    // Starting from the record keeps members that have no field: {"id":"n1","title":"A"} with the
    // title field set to "B" gives {"id":"n1","title":"B"}.
    trelvik::Json entered = values.is_object() ? values : trelvik::Json::object();
    for (const auto& f : fields) {
        // The repeated passphrase and keys starting with "_" serve the form alone and are not
        // sent.
        if (f.key == "passwordRepeat" || f.key.starts_with("_")) continue;
        const std::string_view text = f.value.view();
        trelvik::Json converted;
        if (f.kind == FieldKind::Integer) {
            const auto number = parse_integer(text);
            if (!number) {
                // The copy may already hold secrets from the record or earlier fields, so it is
                // wiped before the early return.
                secure::wipe_json(entered);
                out.error = f.label + ": ganze Zahl eingeben.";
                return out;
            }
            converted = *number;
        } else if (f.kind == FieldKind::Checkbox) {
            converted = text == "true";
        } else if (f.key == "services") {
            converted = services_array(text);
        } else {
            converted = text;
        }
        // Indexing inserts null for a new key, so the wipe works on a valid value either way.
        auto& slot = entered[f.key];
        secure::wipe_json(slot);  // a later field with the same key replaces an earlier one
        slot = std::move(converted);
    }

    trelvik::Json result = params.is_object() ? params : trelvik::Json::object();

    if (inventory) {
        // An inventory form cannot be sent before a preview exists; its digest goes out with the
        // inventory params.
        if (!inventory->preview) {
            secure::wipe_json(entered);
            secure::wipe_json(result);
            out.error = "Inventarvorschau zuerst prüfen.";
            return out;
        }
        result["inventory"] = inventory_preview_params(*inventory);
        result["inventoryDigest"] = json_member_or_null(*inventory->preview, "digest");
    }

    // With wrap key "note" and params {"serverId":"s1"} the result is
    // {"serverId":"s1","note":{...}}. Without a wrap key the members go in side by side, and a
    // field replaces a param of the same name.
    if (!wrap_key.empty()) {
        auto& slot = result[wrap_key];
        secure::wipe_json(slot);
        slot = std::move(entered);
    } else {
        for (auto it = entered.begin(); it != entered.end(); ++it) {
            auto& slot = result[it.key()];
            secure::wipe_json(slot);
            slot = std::move(it.value());
        }
    }

    // Written last, so it wins over a param or field named "confirmed"; forms without a
    // confirmation text do not send it on their own.
    if (confirmation) result["confirmed"] = confirmed;

    out.params = std::move(result);
    return out;
}

void Form::drop() {
    for (auto& f : fields) {
        if (f.kind == FieldKind::Password) f.value.wipe();
    }
    secure::wipe_json(values);
    secure::wipe_json(params);
    wipe_optional_json(pending_generate);
    wipe_optional_json(pending_invitation_check);
}

std::string field_text_from_json(const trelvik::Json& value) {
    // A number becomes its JSON text, so 22 reads "22" and an Integer field parses it back. Arrays
    // join their strings with ", " and skip other items, which services_array can split again.
    // Null gives an empty text.
    if (value.is_number()) return value.dump();
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        std::string out;
        bool first = true;
        for (const auto& item : value) {
            if (!item.is_string()) continue;
            if (!first) out += ", ";
            out += item.get_ref<const std::string&>();
            first = false;
        }
        return out;
    }
    return {};
}

const FormField* find_field(const std::vector<FormField>& fields, std::string_view key) {
    for (const FormField& f : fields)
        if (f.key == key) return &f;
    return nullptr;
}

FormField* find_field(std::vector<FormField>& fields, std::string_view key) {
    // Casting const away is valid because the caller's vector is not const; the search itself
    // exists only once.
    return const_cast<FormField*>(find_field(std::as_const(fields), key));
}

std::vector<SelectOption> select_options(const trelvik::Json& source, std::string_view list_key) {
    // The empty id comes first, so an unset value has a matching choice, and this option remains
    // when the list is missing or not an array.
    std::vector<SelectOption> options{{"", "Nicht zugeordnet"}};
    const auto* list = json_member(source, list_key);
    if (!list || !list->is_array()) return options;
    for (const auto& element : *list) {
        options.push_back({json_string(element, "id"), json_string(element, "name")});
    }
    return options;
}

}  // namespace trelvik
