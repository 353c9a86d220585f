#include "look/dialog_parts.hpp"

#include <algorithm>
#include <cstring>

#include <GLFW/glfw3.h>

#include "look/access_record.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

// Window-local x of a screen x, as the toolkit's text wrapping takes it.
float local_x(float screen_x) {
    const WindowGeometry window = current_window_geometry();
    return screen_x - window.x + window.scroll_x;
}

}  // namespace

float dialog_width(float max_width, float content_width) {
    return std::max(1.0f, std::min(max_width, content_width - 64.0f));
}

float scroll_height(float content_height, float reserved, float low, float high) {
    return std::clamp(content_height - reserved, low, high);
}

ImVec2 window_content_size() { return ImGui::GetMainViewport()->WorkSize; }

void dialog_title(std::string_view title) {
    ImFont* font = font_of(FontFamily::Proportional, kDialogTitleSize);
    if (!font) font = ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(kDialogTitleSize, FLT_MAX, 0.0f, title.data(), title.data() + title.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImGui::GetWindowDrawList()->AddText(font, kDialogTitleSize, pos, ImGui::GetColorU32(ImGuiCol_Text), title.data(),
                                        title.data() + title.size());
    access_node(std::string(title), "heading", std::string(title), {}, item_enabled(), std::nullopt, item_rect());
    ImGui::Dummy(ImVec2(0, 4));
}

void text_label(std::string_view text, bool wrap) {
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    access_node(std::string(text), "text", std::string(text), {}, item_enabled(), std::nullopt, item_rect());
}

bool labelled_checkbox(const char* label, bool& value) {
    const bool clicked = themed_checkbox(label, &value);
    access_node(label, "checkbox", std::string(visible_part(label)), {}, item_enabled(), value, item_rect());
    return clicked;
}

bool plain_button(const char* label, float height) {
    const bool clicked = themed_button(label, ImVec2(0, height));
    access_node(label, "button", std::string(visible_part(label)), {}, item_enabled(), std::nullopt, item_rect());
    return clicked;
}

bool plain_escape_pressed() {
    if (!ImGui::GetCurrentContext()) return false;
    ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return false;
    if (!ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) return false;
    io.KeysDown[GLFW_KEY_ESCAPE] = false;
    io.KeysDownDuration[GLFW_KEY_ESCAPE] = -1.0f;
    return true;
}

void readonly_text_view(const char* label, const std::string& text, float width, bool secret) {
    if (width <= 0) width = ImGui::GetContentRegionAvail().x;
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 text_size = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size());
    const float height = std::max(text_size.y, ImGui::GetTextLineHeight()) + 2 * pad.y + 2;
    ImGui::PushID(label);
    // Read-only: the toolkit never writes into the buffer, so the caller's own
    // text is shown without a copy of ours.
    ImGui::InputTextMultiline("##text", const_cast<char*>(text.c_str()), text.size() + 1,
                              ImVec2(std::max(width, 1.0f), height), ImGuiInputTextFlags_ReadOnly);
    ImGui::PopID();
    access_node(label, "textbox", label, secret ? std::string() : text, item_enabled(), std::nullopt, item_rect());
}

FramedBox::FramedBox(ImVec2 margin, float width, std::optional<BoxLook> look) : margin_(margin), look_(look) {
    width_ = width > 0 ? width : std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    inner_width_ = std::max(width_ - 2 * margin.x, 1.0f);
    start_ = ImGui::GetCursorScreenPos();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->ChannelsSplit(2);
    painter->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start_.x + margin.x, start_.y + margin.y));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(local_x(start_.x + margin.x + inner_width_));
    ImGui::PushItemWidth(inner_width_);
}

FramedBox::~FramedBox() {
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + margin_.y;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->ChannelsSetCurrent(0);
    const ImVec2 end(start_.x + width_, bottom);
    if (!look_) {
        painter->AddRectFilled(start_, end, current_palette().faint.u32(ImGui::GetStyle().Alpha), 6.0f);
    } else {
        painter->AddRectFilled(start_, end, look_->fill.u32(), look_->radius);
        if (look_->stroke) painter->AddRect(start_, end, look_->stroke->u32(), look_->radius, 0, 1.0f);
    }
    painter->ChannelsMerge();
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(width_, bottom - start_.y));
}

FooterRow::FooterRow() {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    left_ = cursor.x;
    right_ = cursor.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    top_ = cursor.y;
    height_ = current_appearance().metrics.interactive_height;
}

bool FooterRow::button(const char* label, bool enabled) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float width = ImGui::CalcTextSize(label, nullptr, true).x + 2 * pad.x;
    const float x = right_ - width;
    ImGui::SetCursorScreenPos(ImVec2(x, top_));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = first_ ? primary_button(label, ImVec2(0, height_)) : plain_button(label, height_);
    ImGui::EndDisabled();
    right_ = x - ImGui::GetStyle().ItemSpacing.x;
    first_ = false;
    return clicked;
}

FooterRow::~FooterRow() {
    ImGui::SetCursorScreenPos(ImVec2(left_, top_));
    ImGui::Dummy(ImVec2(1, height_));
}

}  // namespace trelvik
