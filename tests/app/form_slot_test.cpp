#include "app/form_slot.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// Each App numbers its forms from 1 as they open; a form put back keeps its id, so
// the replies to its requests still find it.
TEST(FormIds, StartAtOneAndKeepRising) {
    for (int app = 0; app < 2; ++app) {
        SCOPED_TRACE(app);
        FormSlot slot;
        EXPECT_EQ(Form::create("A", "save-note").id, 0u);  // not open yet
        slot.put(Form::create("A", "save-note"));
        EXPECT_EQ(slot->id, 1u);
        slot.clear();
        slot.put(Form::with_values("B", "save-server", "server", trelvik::Json::object()));
        EXPECT_EQ(slot->id, 2u);
        std::optional<Form> taken = slot.take();
        slot.put(std::move(*taken));
        EXPECT_EQ(slot->id, 2u);  // opening again keeps the id; only new forms count
        Form copy = *slot;
        slot.put(Form::create("C", "x"));
        EXPECT_EQ(slot->id, 3u);
        slot.put(std::move(copy));
        EXPECT_EQ(slot->id, 2u);
    }
}

}  // namespace
}  // namespace trelvik
