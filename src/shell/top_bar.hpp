// The top bar of the unlocked window.
#pragma once

namespace trelvik {

class ShellContext;

void top_bar(ShellContext app);

}  // namespace trelvik
