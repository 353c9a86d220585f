// The top bar of the unlocked window.
#pragma once

namespace trelvik {

struct App;

void top_bar(App& app);

}  // namespace trelvik
