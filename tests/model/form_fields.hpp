#pragma once

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik::testing {

// The form's field with this key; a missing field fails the test that asks for it.
inline const FormField& field(const Form& form, const std::string& key) {
    if (const FormField* found = find_field(form.fields, key)) return *found;
    throw std::runtime_error("no field " + key);
}
inline FormField& field(Form& form, const std::string& key) {
    return const_cast<FormField&>(field(static_cast<const Form&>(form), key));
}

// The params a valid form sends; an invalid form fails the test that asks.
inline trelvik::Json params_of(const Form& form) {
    const FormPayload payload = form.payload();
    EXPECT_TRUE(payload.ok()) << payload.error;
    return payload.params.value_or(trelvik::Json());
}

}  // namespace trelvik::testing
