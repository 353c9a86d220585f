#include "look/spinner.hpp"

#include <cmath>

#include <imgui.h>

#include "look/theme.hpp"

namespace trelvik {

void spinner() {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    if (!ImGui::IsItemVisible()) return;
    const float radius = size * 0.38f;
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    // A quarter-turn gap that goes round once a second; with reduced motion it stands still.
    const float turn = current_appearance().reduce_motion ? 0.0f : static_cast<float>(ImGui::GetTime()) * 6.2831853f;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PathArcTo(centre, radius, turn, turn + 4.712389f, 24);
    painter->PathStroke(current_palette().accent.u32(ImGui::GetStyle().Alpha), 0, 2.0f);
}

}  // namespace trelvik
