#include "look/dialog_parts.hpp"

#include <algorithm>
#include <cstring>

#include <GLFW/glfw3.h>

#include "look/access_record.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "lib/secure/secure_memory.hpp"
#include "model/soft_wrap.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

// Window-local x of a screen x, as the toolkit's text wrapping takes it.
float local_x(float screen_x) {
    const WindowGeometry window = current_window_geometry();
    return screen_x - window.x + window.scroll_x;
}

// Text wraps at the edge a framed box set, else at the window's.
void push_wrap_at_edge() { ImGui::PushTextWrapPos(text_wrap_position().value_or(0.0f)); }

// Ctrl+C or Ctrl+Insert, the keys with which the text editor copies.
bool copy_keys_pressed() {
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return false;
    return ImGui::IsKeyPressed(GLFW_KEY_C, false) || ImGui::IsKeyPressed(GLFW_KEY_INSERT, false);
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
    if (wrap) push_wrap_at_edge();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    access_node(std::string(text), "text", std::string(text), {}, item_enabled(), std::nullopt, item_rect());
}

bool labelled_checkbox(const char* label, bool& value) {
    // The label is drawn apart from the box so that it wraps at the available width:
    // a warning beside a confirmation is read in full before it is ticked.
    ImGui::PushID(label);
    bool clicked = themed_checkbox("##box", &value);
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    const bool enabled = item_enabled();
    const std::string_view text = visible_part(label);
    if (!text.empty()) {
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
        push_wrap_at_edge();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        // The label ticks the box as the toolkit's own checkbox label does.
        if (ImGui::IsItemClicked()) {
            value = !value;
            clicked = true;
        }
        const ImVec2 text_min = ImGui::GetItemRectMin();
        const ImVec2 text_max = ImGui::GetItemRectMax();
        min = ImVec2(std::min(min.x, text_min.x), std::min(min.y, text_min.y));
        max = ImVec2(std::max(max.x, text_max.x), std::max(max.y, text_max.y));
    }
    ImGui::PopID();
    access_node(label, "checkbox", std::string(text), {}, enabled, value,
                AccessRect{min.x, min.y, max.x - min.x, max.y - min.y});
    return clicked;
}

bool plain_button(const char* label, float height) {
    const bool clicked = themed_button(label, ImVec2(0, height));
    access_node(label, "button", std::string(visible_part(label)), {}, item_enabled(), std::nullopt, item_rect());
    return clicked;
}

bool plain_escape_pressed() {
    if (!ImGui::GetCurrentContext()) return false;
    // Escape closes the innermost open thing first. The toolkit has already closed a
    // drop-down or menu of this window that was open in the previous frame, so this
    // press was meant for it, not for the window.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID popup_key = ImGui::GetID("##popup-above");
    const bool popup_was_open = storage->GetBool(popup_key, false);
    storage->SetBool(popup_key, ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return false;
    if (!ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) return false;
    io.KeysDown[GLFW_KEY_ESCAPE] = false;
    io.KeysDownDuration[GLFW_KEY_ESCAPE] = -1.0f;
    return !popup_was_open;
}

std::optional<std::string> readonly_text_area(const char* id, const std::string& text, float width, bool secret,
                                              bool code, float min_height) {
    if (width <= 0) width = ImGui::GetContentRegionAvail().x;
    width = std::max(width, 1.0f);
    ImFont* mono = secret || code ? font_of(FontFamily::Monospace, kMonospaceSize) : nullptr;
    if (mono) ImGui::PushFont(mono);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    // Long lines are broken for display only; one point of slack keeps the last
    // character of a full line clear of the frame.
    SoftWrapped wrapped = soft_wrap(text, width - 2 * pad.x - 1, [&](unsigned code_point) {
        return font->GetCharAdvance(static_cast<ImWchar>(code_point)) * scale;
    });
    const float lines = static_cast<float>(std::count(wrapped.shown.begin(), wrapped.shown.end(), '\n') + 1);
    const float height = std::max(lines * ImGui::GetTextLineHeight() + 2 * pad.y + 2, min_height);
    ImGui::PushID(id);
    // Read-only: the toolkit never writes into the buffer. Its own copy of a secret
    // goes nowhere; the guarded copy below is the only one.
    ImGuiIO& io = ImGui::GetIO();
    const auto set_clipboard = io.SetClipboardTextFn;
    if (secret) io.SetClipboardTextFn = [](void*, const char*) {};
    ImGui::InputTextMultiline("##text", wrapped.shown.data(), wrapped.shown.size() + 1, ImVec2(width, height),
                              ImGuiInputTextFlags_ReadOnly);
    io.SetClipboardTextFn = set_clipboard;
    // The editor copied the shown text with its display breaks; the clipboard gets
    // the selected part of the text itself (all of it when nothing is selected).
    // A secret goes back to the caller, whose copy path puts it under the
    // clipboard guard; a plain copy would stay on the clipboard for good.
    std::optional<std::string> copied_secret;
    if (ImGui::IsItemActive() && copy_keys_pressed()) {
        const std::optional<TextSelection> selection = text_selection(last_item_id());
        std::string copied = selection && selection->first != selection->last
                                 ? original_range(wrapped, text, static_cast<std::size_t>(selection->first),
                                                  static_cast<std::size_t>(selection->last))
                                 : text;
        if (secret) {
            copied_secret = std::move(copied);
        } else {
            ImGui::SetClipboardText(copied.c_str());
        }
    }
    ImGui::PopID();
    if (mono) ImGui::PopFont();
    if (secret) secure::wipe(wrapped.shown);
    return copied_secret;
}

std::optional<std::string> readonly_text_view(const char* label, const std::string& text, float width, bool secret,
                                              bool code, float min_height) {
    std::optional<std::string> copied_secret = readonly_text_area(label, text, width, secret, code, min_height);
    access_node(label, "textbox", label, secret ? std::string() : text, item_enabled(), std::nullopt, item_rect());
    return copied_secret;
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
