/*
 * Takes Form through its whole life: builder calls collect fields, params and values, payload()
 * turns them into either params or an error text, and drop(), replacement and destruction wipe
 * password buffers. The payload tests read the result through params_of or error_of, which each
 * record a failure when the form went the other way. Labels and error texts are compared as exact
 * German literals, so a change of wording has to be made here too. The last test shares the global
 * counters of freed_block_watch.hpp, so watch() has to run just before the release it measures.
 */
#include "model/forms.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "../support/freed_block_watch.hpp"
#include "tests/model/form_fields.hpp"

namespace trelvik {
namespace {

using testing::params_of;

using json = trelvik::Json;

// Counterpart of params_of for refused forms. EXPECT_FALSE does not end the test, so a form that
// is valid after all still returns its error member to the caller, with the params dumped into the
// failure message.
std::string error_of(const Form& form) {
    auto result = form.payload();
    EXPECT_FALSE(result.ok()) << (result.params ? result.params->dump() : "");
    return result.error;
}

// heading() and hint() act on the field added last, so their place in the chain matters:
// "Allgemein" lands on "name" and leaves "port" without a heading. A second with_confirmation()
// replaces the first text.
TEST(FormBuilders, ChainAndSetHeadingAndHint) {
    Form form = Form::create("Zugang", "save-credential")
                    .field("name", "Name", "mail", FieldKind::Text)
                    .heading("Allgemein")
                    .hint("Wie der Zugang heißt")
                    .field_int("port", "Port", -22, FieldKind::Integer)
                    .field_string("secret", "Passwort", std::string("pw"), FieldKind::Password)
                    .with_params({{"id", "c1"}})
                    .with_confirmation("Ja")
                    .with_confirmation("Wirklich");
    // ASSERT rather than EXPECT, since the lines below index the vector and would read past its
    // end if a field were missing.
    ASSERT_EQ(form.fields.size(), 3u);
    EXPECT_EQ(form.fields[0].heading, "Allgemein");
    EXPECT_EQ(form.fields[0].hint, "Wie der Zugang heißt");
    EXPECT_FALSE(form.fields[0].advanced);
    // field_int stores the number as text, -22 becoming "-22"; payload() parses it back for
    // Integer fields.
    EXPECT_EQ(form.fields[1].value, "-22");
    EXPECT_FALSE(form.fields[1].heading.has_value());
    EXPECT_EQ(form.params, json({{"id", "c1"}}));
    EXPECT_EQ(form.confirmation, "Wirklich");
    // The result points into the vector that was passed in, not at a copy, so it is usable only as
    // long as that vector neither reallocates nor goes away.
    EXPECT_EQ(find_field(form.fields, "secret"), &form.fields[2]);
    EXPECT_EQ(find_field(std::vector<FormField>{}, "secret"), nullptr);

    // With no field yet there is nothing to attach a heading or hint to, and the call throws
    // instead of dropping the text.
    EXPECT_THROW(Form::create("t", "a").heading("x"), std::logic_error);
    EXPECT_THROW(Form::create("t", "a").hint("x"), std::logic_error);
}

// Numbers become their plain text, and an array becomes its text elements joined with ", ", so
// ["ssh", 7, "http", null] gives "ssh, http". Booleans, null, objects and missing keys give an
// empty text, not "true" or "null".
TEST(FormBuilders, FieldFromValues) {
    // "big" is 2^64 - 1, which does not fit a signed 64-bit integer; it must keep all its digits
    // and not turn negative.
    const json values = json::parse(R"({"port": 22, "ratio": 1.5, "big": 18446744073709551615,
        "services": ["ssh", 7, "http", null], "name": "web", "flag": true, "nothing": null, "obj": {"a": 1}})");
    const std::pair<const char*, const char*> cases[] = {
        {"port", "22"},
        {"ratio", "1.5"},
        {"big", "18446744073709551615"},
        {"services", "ssh, http"},
        {"name", "web"},
        {"flag", ""},
        {"nothing", ""},
        {"obj", ""},
        {"missing", ""},
    };
    // The values are looked up directly by key, although a wrap key is given; "server" matters
    // only when the payload is put together.
    Form form = Form::with_values("t", "save-server", "server", values);
    // One form collects the fields of all cases, so back() is the one just added.
    for (const auto& [key, text] : cases) {
        form.field_from_values(key, key, FieldKind::Text);
        EXPECT_EQ(form.fields.back().value, text) << key;
    }
}

// The start of the action picks the label. "save-" is enough without a rest and keeps its label
// with a confirmation, while "backups", "archive-server" and an empty action fall back to
// "Bestätigen".
TEST(FormSubmitLabel, ByTheVerbOfTheAction) {
    struct Case {
        const char* action;
        bool confirmation;
        const char* label;
    };
    const Case cases[] = {
        {"save-note", false, "Speichern"},       {"save-", true, "Speichern"},
        {"backups", false, "Bestätigen"},        {"preview-import", false, "Inhalt prüfen"},
        {"export-key", false, "Exportieren"},    {"import-ssh", true, "Bestätigen"},
        {"archive-server", false, "Bestätigen"}, {"", false, "Bestätigen"},
    };
    for (const auto& c : cases) {
        Form form = Form::create("t", c.action);
        if (c.confirmation) form.with_confirmation("ok");
        EXPECT_EQ(form.submit_label(), c.label) << c.action << " " << c.confirmation;
    }
}

// The whole text has to be an optional single sign followed by ASCII digits. Nothing is trimmed,
// so " 22" is refused, and 9223372036854775808, one above INT64_MAX, is refused rather than
// wrapped or clamped.
TEST(FormPayload, IntegerParsing) {
    struct Case {
        const char* text;
        // Empty when the text must be refused.
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"22", 22},
        {"+7", 7},
        {"-0", 0},
        {"-12", -12},
        {"0007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {" 22", std::nullopt},
        {"22 ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1e3", std::nullopt},
        {"2.0", std::nullopt},
        {"٣", std::nullopt},  // a digit, but not an ASCII one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Form form = Form::create("t", "save-server").field("port", "Port", c.text, FieldKind::Integer);
        // Asks whether a number is expected, not whether it is non-zero; "-0" expects 0 and
        // belongs in this branch.
        if (c.value) {
            EXPECT_EQ(params_of(form), json({{"port", *c.value}}));
        } else {
            // The message names the field by its label "Port", not by its key "port".
            EXPECT_EQ(error_of(form), "Port: ganze Zahl eingeben.");
        }
    }
}

// "b" and "c" are both malformed, but only "b" is reported: the error holds one message, for the
// earliest bad field.
TEST(FormPayload, FirstIntegerErrorInFieldOrderWins) {
    Form form = Form::create("t", "save-x")
                    .field("a", "Erste", "1", FieldKind::Integer)
                    .field("b", "Zweite", "x", FieldKind::Integer)
                    .field("c", "Dritte", "y", FieldKind::Integer);
    EXPECT_EQ(error_of(form), "Zweite: ganze Zahl eingeben.");
}

// The kind decides first, then the key. A Checkbox is true only for the exact text "true". A
// "services" field is split into a list only as Text or Multiline; as Integer or Checkbox it
// follows its kind. Other texts go out unchanged, outer spaces included.
TEST(FormPayload, CheckboxAndServicesAndTexts) {
    struct Case {
        const char* key;
        const char* text;
        FieldKind kind;
        // Held as JSON so that the type is compared too: 42 must arrive as a number, not as "42".
        json expected;
    };
    // Splitting is at commas, each piece is trimmed and empty pieces are dropped: " a , ,b " gives
    // "a", "" and "b", of which "a" and "b" remain. Trimming also covers the no-break space U+00A0
    // and the em space U+2003, but the space inside "http api" stays.
    const Case cases[] = {
        {"on", "true", FieldKind::Checkbox, true},
        {"on", "True", FieldKind::Checkbox, false},
        {"on", "", FieldKind::Checkbox, false},
        {"services", " a , ,b ", FieldKind::Text, json::array({"a", "b"})},
        {"services", "", FieldKind::Text, json::array()},
        {"services", ",,", FieldKind::Text, json::array()},
        {"services", "\u00A0ssh\u2003,  http api ", FieldKind::Multiline, json::array({"ssh", "http api"})},
        {"services", "42", FieldKind::Integer, 42},
        {"services", "true", FieldKind::Checkbox, true},
        {"name", " keep spaces ", FieldKind::Text, " keep spaces "},
        {"role", "admin", FieldKind::Select, "admin"},
        {"id", "r-1", FieldKind::ReadOnly, "r-1"},
        {"password", "pw", FieldKind::Password, "pw"},
        {"", "empty key is sent", FieldKind::Text, "empty key is sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        Form form = Form::create("t", "save-x").field(c.key, "L", c.text, c.kind);
        EXPECT_EQ(params_of(form), json({{c.key, c.expected}}));
    }
}

// The repeat is compared before any integer is parsed, wherever the fields stand, and its text is
// left out of the params.
TEST(FormPayload, PasswordRepeatIsCheckedFirstAndNeverSent) {
    // The malformed port comes before both passwords, so a check in plain field order would report
    // the port first.
    auto make = [](const char* password, const char* repeat) {
        return Form::create("t", "backup")
            .field("port", "Port", "not a number", FieldKind::Integer)
            .field("password", "Passphrase", password, FieldKind::Password)
            .field("passwordRepeat", "Wiederholen", repeat, FieldKind::Password);
    };
    EXPECT_EQ(error_of(make("abc", "abd")), "Die Passphrasen stimmen nicht überein.");
    // With equal passphrases the comparison passes and the port error behind it shows.
    EXPECT_EQ(error_of(make("abc", "abc")), "Port: ganze Zahl eingeben.");

    Form ok = Form::create("t", "backup")
                  .field("password", "Passphrase", "abc", FieldKind::Password)
                  .field("passwordRepeat", "Wiederholen", "abc", FieldKind::Password);
    EXPECT_EQ(params_of(ok), json({{"password", "abc"}}));

    // Without a "password" field nothing is compared.
    Form lone = Form::create("t", "x").field("passwordRepeat", "W", "abc", FieldKind::Password);
    // The lone repeat is still kept out of the params, which leaves an empty object.
    EXPECT_EQ(params_of(lone), json::object());

    // Only the first of two "password" fields is compared; the later one is sent.
    Form two = Form::create("t", "x")
                   .field("password", "P1", "same", FieldKind::Password)
                   .field("password", "P2", "other", FieldKind::Password)
                   .field("passwordRepeat", "W", "same", FieldKind::Password);
    // Both fields write to the same key, so "other" overwrites "same" although only "same" was
    // compared with the repeat.
    EXPECT_EQ(params_of(two), json({{"password", "other"}}));
}

// The typed "someone" is dropped because its field key starts with an underscore, "name" is
// overwritten by its field, and "keep" goes out untouched because no field covers it.
TEST(FormPayload, UnderscoreFieldsStayLocalAndUncoveredValuesTravel) {
    Form form = Form::with_values("t", "team-invite", "", {{"keep", 1}, {"name", "old"}, {"_recipient", "v"}})
                    .field("_recipient", "Empfänger", "someone", FieldKind::Text)
                    .field("name", "Name", "new", FieldKind::Text);
    // A value member named like a display-only field still travels: only fields are skipped.
    EXPECT_EQ(params_of(form), json({{"keep", 1}, {"name", "new"}, {"_recipient", "v"}}));
}

// An empty wrap key puts values, params and fields into one object; a set one nests values and
// fields under that key and leaves the params beside it.
TEST(FormPayload, WrapKeyKeepsParamsApart) {
    const json values = {{"id", "s1"}, {"name", "old"}, {"extra", {1, 2}}};
    Form merged = Form::with_values("t", "save-server", "", values)
                      .field("id", "Id", "s2", FieldKind::ReadOnly)
                      .with_params({{"id", "p"}, {"mode", "x"}});
    // "id" occurs three times, as "s1" in the values, "p" in the params and "s2" in the field; the
    // field wins.
    EXPECT_EQ(params_of(merged), json({{"id", "s2"}, {"name", "old"}, {"extra", {1, 2}}, {"mode", "x"}}));

    Form wrapped = Form::with_values("t", "save-server", "server", values)
                       .field("name", "Name", "new", FieldKind::Text)
                       .with_params({{"id", "p"}, {"server", "replaced"}});
    // The two ids no longer collide: "p" stays at the top and "s1" inside "server". The nested
    // object also replaces a param that has the name of the wrap key.
    EXPECT_EQ(params_of(wrapped), json({{"id", "p"}, {"server", {{"id", "s1"}, {"name", "new"}, {"extra", {1, 2}}}}}));
}

// "confirmed" is sent once with_confirmation() was called, as false until the flag is set, and is
// absent from other forms. payload() does not refuse an unconfirmed form; it only reports the
// state.
TEST(FormPayload, ConfirmationIsAlwaysSent) {
    Form form = Form::create("t", "archive-server").with_params({{"id", "s1"}}).with_confirmation("Sicher?");
    EXPECT_EQ(params_of(form), json({{"id", "s1"}, {"confirmed", false}}));
    form.confirmed = true;
    EXPECT_EQ(params_of(form), json({{"id", "s1"}, {"confirmed", true}}));
    EXPECT_FALSE(params_of(Form::create("t", "x")).contains("confirmed"));
}

// A form with an inventory is refused until a preview for exactly the current selection has been
// accepted. The order of the checks is password repeat, integers, preview.
TEST(FormPayload, InventoryNeedsAPreviewAndCarriesItsDigest) {
    Form form = Form::create("t", "team-create")
                    .field("name", "Name", "Support", FieldKind::Text)
                    .with_params({{"profileId", "p1"}});
    // Making the optional present is what turns on the preview requirement, even before anything
    // is selected.
    form.inventory.emplace();
    // Servers, fields and notes are entered out of order; the preview params below list them
    // sorted, so the same selection yields the same JSON.
    form.inventory->servers = {"s2", "s1"};
    form.inventory->fields = {"services", "os"};
    form.inventory->notes["s1"] = {"n2", "n1"};
    // A server without chosen notes keeps its entry and goes out as an empty list.
    form.inventory->notes["s2"] = {};
    EXPECT_EQ(error_of(form), "Inventarvorschau zuerst prüfen.");

    // The password and integer checks come first.
    Form bad_int = form;
    // The extra fields go into copies, because the original form is needed below with "name" as
    // its only field.
    bad_int.field("n", "Anzahl", "x", FieldKind::Integer);
    EXPECT_EQ(error_of(bad_int), "Anzahl: ganze Zahl eingeben.");
    Form bad_repeat = bad_int;
    bad_repeat.field("password", "Passphrase", "eins", FieldKind::Password)
        .field("passwordRepeat", "Wiederholen", "zwei", FieldKind::Password);
    EXPECT_EQ(error_of(bad_repeat), "Die Passphrasen stimmen nicht überein.");

    const json selection = inventory_preview_params(*form.inventory);
    EXPECT_EQ(selection.dump(),
              R"({"fields":["os","services"],"notes":{"s1":["n1","n2"],"s2":[]},"servers":["s1","s2"]})");

    // A reply for another selection (servers in another order) is not accepted.
    json stale = {{"selection", selection}, {"digest", "d0"}};
    // The same two servers, merely swapped. JSON arrays compare by order, so this is enough to
    // make the selections differ.
    stale["selection"]["servers"] = {"s2", "s1"};
    accept_inventory_preview(*form.inventory, stale);
    EXPECT_FALSE(form.inventory->preview.has_value());

    accept_inventory_preview(*form.inventory, {{"selection", selection}, {"digest", "d1"}});
    ASSERT_TRUE(form.inventory->preview.has_value());
    // The payload carries the selection and, under "inventoryDigest", the digest from the accepted
    // reply.
    EXPECT_EQ(params_of(form),
              json({{"profileId", "p1"}, {"name", "Support"}, {"inventory", selection}, {"inventoryDigest", "d1"}}));

    // A preview that is present but not an object still passes the check; the digest is then sent
    // as null.
    form.inventory->preview = json("not an object");
    EXPECT_EQ(params_of(form)["inventoryDigest"], nullptr);

    // Without a wrap key, a field of the same name replaces the inventory members.
    form.field("inventoryDigest", "D", "mine", FieldKind::Text);
    EXPECT_EQ(params_of(form)["inventoryDigest"], "mine");
}

// The field value 2 replaces "a" in the result only: the stored values keep 1, the field keeps its
// text, and no error is recorded on the form.
TEST(FormPayload, DoesNotChangeTheForm) {
    Form form = Form::with_values("t", "save-x", "", {{"a", 1}}).field("a", "A", "2", FieldKind::Integer);
    const json values_before = form.values;
    (void)form.payload();
    EXPECT_EQ(form.values, values_before);
    EXPECT_EQ(form.fields[0].value, "2");
    EXPECT_TRUE(form.error.empty());
    EXPECT_EQ(form.error_count, 0u);
}

// The "Nicht zugeordnet" entry with an empty value comes first, and is the only one when the state
// or the list has the wrong type. Elements are not skipped: a missing or non-text id or name
// becomes an empty text, so {"id": 5} gives {"", ""}.
TEST(FormSelectOptions, FromAStateList) {
    const std::vector<SelectOption> unassigned = {{"", "Nicht zugeordnet"}};
    EXPECT_EQ(select_options(json::object(), "keys"), unassigned);
    EXPECT_EQ(select_options(json({{"keys", "x"}}), "keys"), unassigned);
    EXPECT_EQ(select_options(json(nullptr), "keys"), unassigned);
    const json state = json::parse(R"({"keys": [{"id": "k1", "name": "Deploy"}, {"id": 5}, {"name": "n"}]})");
    EXPECT_EQ(select_options(state, "keys"),
              (std::vector<SelectOption>{{"", "Nicht zugeordnet"}, {"k1", "Deploy"}, {"", ""}, {"", "n"}}));
}

using testing::all_zero;

// drop() clears password fields and the carried invitation but leaves ordinary fields readable.
TEST(FormDrop, WipesPasswordBuffersAndCarriedSecrets) {
    Form form = Form::create("t", "team-join")
                    .field("name", "Name", "visible", FieldKind::Text)
                    .field("password", "Passphrase", "hunter2-hunter2-hunter2", FieldKind::Password);
    // Reserving more than the text needs leaves unused room behind it, which the wipe has to cover
    // too. The block address is taken afterwards, since reserve() may move the text.
    form.fields[1].value.reserve(100);
    form.pending_invitation_check = json({{"requestId", form.id}, {"invitation", "invite-code-secret-value"}});
    const char* block = form.fields[1].value.data();
    const std::size_t capacity = form.fields[1].value.capacity();

    form.drop();
    EXPECT_EQ(form.fields[1].value.data(), block);  // wiped in place before release
    // Checks the full capacity and the byte behind it, not just the length of the old passphrase.
    EXPECT_TRUE(all_zero(block, capacity + 1));
    EXPECT_TRUE(form.fields[1].value.empty());
    EXPECT_EQ(form.fields[0].value, "visible");
    // Read through the optional, so drop() has to leave it set and remove only the secret from its
    // JSON.
    EXPECT_FALSE(form.pending_invitation_check->dump().find("invite-code") != std::string::npos);
}

// Value buffers are freed with delete[], which the watch in freed_block_watch.hpp hooks.
using testing::g_freed_dirty;
using testing::g_freed_zero;
using testing::g_last_freed_was_zero;
using testing::watch;

// Two ways to lose a password buffer without calling drop(): assigning another form over it and
// leaving its scope.
TEST(FormDrop, PasswordBlockIsZeroWhenFreedOnReplaceAndOnDestruction) {
    Form slot = Form::create("t", "backup").field("password", "P", "old-secret-passphrase", FieldKind::Password);
    watch(slot.fields[0].value);
    slot = Form::create("u", "save-note");
    // The sum counts frees of either kind, so exactly one must have happened; the next line
    // demands that the block was zero at that moment.
    EXPECT_EQ(g_freed_zero + g_freed_dirty, 1);
    EXPECT_TRUE(g_last_freed_was_zero);
    EXPECT_EQ(slot.title, "u");

    {
        Form scoped = Form::create("t", "backup").field("password", "P", "another-secret", FieldKind::Password);
        scoped.fields[0].value.reserve(200);  // growing frees the old block, wiped as well
        // Armed after reserve(), so that the new block is watched and not the one the growth has
        // just freed. The count starts again here, as the expected sum after the scope is 1, not
        // 2.
        watch(scoped.fields[0].value);
    }
    EXPECT_EQ(g_freed_zero + g_freed_dirty, 1);
    EXPECT_TRUE(g_last_freed_was_zero);
    // Ends the counting, so frees in later tests do not reach the counters.
    testing::stop_watching();
}

}  // namespace
}  // namespace trelvik
