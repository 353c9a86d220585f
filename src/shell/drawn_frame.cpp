/*
 * Decides whether a frame has to be drawn by writing what determines its picture into a byte
 * buffer and comparing that with the buffer of the last frame drawn. The two buffers trade places
 * when a frame differs, so they are refilled instead of newly allocated each time. The caller has
 * to draw once it is told to, because the frame already counts as the last one drawn.
 */
#include "shell/drawn_frame.hpp"

#include <cstring>
#include <utility>

#include <imgui.h>

namespace trelvik {

namespace {

void append_bytes(std::vector<std::byte>& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::byte*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Copies the value's raw bytes, so it suits plain values only: a pointer goes in as an address,
// not as what it points to.
template <class T>
void append(std::vector<std::byte>& out, const T& value) {
    append_bytes(out, &value, sizeof value);
}

}  // namespace

bool DrawnFrame::needs_drawing(const ImDrawData& data, const FrameTarget& target) {
    // Everything the renderer reads: the target, the display's placement, and per list
    // its vertices, indices and commands.
    next_.clear();
    append(next_, target.width);
    append(next_, target.height);
    append(next_, target.clear);
    append(next_, target.textures);
    append(next_, data.Valid);
    append(next_, data.DisplayPos);
    append(next_, data.DisplaySize);
    append(next_, data.FramebufferScale);
    append(next_, data.CmdListsCount);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        // Each size goes in before its data, so the same bytes split differently between lists do
        // not compare equal.
        append(next_, list.VtxBuffer.Size);
        append_bytes(next_, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        append(next_, list.IdxBuffer.Size);
        append_bytes(next_, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        append(next_, list.CmdBuffer.Size);
        // The commands are added field by field, which keeps padding bytes with undefined content
        // out of the comparison.
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            append(next_, cmd.ClipRect);
            append(next_, cmd.TextureId);
            append(next_, cmd.VtxOffset);
            append(next_, cmd.IdxOffset);
            append(next_, cmd.ElemCount);
            // A callback may draw anything: such a frame is always drawn.
            if (cmd.UserCallback != nullptr) valid_ = false;
        }
    }
    // The sizes are compared first, so memcmp never reads past the shorter buffer.
    const bool same =
        valid_ && next_.size() == last_.size() && std::memcmp(next_.data(), last_.data(), next_.size()) == 0;
    // `last_` stays as it is here; `next_` is cleared at the next call.
    if (same) return false;
    std::swap(last_, next_);
    valid_ = true;
    return true;
}

}  // namespace trelvik
