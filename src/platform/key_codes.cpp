// Every name of key_codes.hpp holds the window system's own value.
#include "platform/key_codes.hpp"

#include <GLFW/glfw3.h>

namespace trelvik::keys {

// Each check runs at compile time: a differing value stops the build. Recorded events carry GLFW's
// numbers unchanged, so comparisons through these names depend on the match.
static_assert(release == GLFW_RELEASE);
static_assert(press == GLFW_PRESS);
static_assert(repeat == GLFW_REPEAT);
// Each modifier is a bit of its own, so test with a mask: Ctrl+Shift arrives as 0x0003, equal to
// neither name.
static_assert(mod_shift == GLFW_MOD_SHIFT);
static_assert(mod_control == GLFW_MOD_CONTROL);
static_assert(mod_alt == GLFW_MOD_ALT);
static_assert(mod_super == GLFW_MOD_SUPER);
// Buttons count from 0 and overlap the action values, so only the event's field tells them apart.
static_assert(mouse_left == GLFW_MOUSE_BUTTON_LEFT);
static_assert(mouse_right == GLFW_MOUSE_BUTTON_RIGHT);
static_assert(mouse_middle == GLFW_MOUSE_BUTTON_MIDDLE);
static_assert(key_space == GLFW_KEY_SPACE);
// Digits and letters run in ASCII order, so the unnamed ones follow by counting: key_0 + 5 is 53,
// the 5 key.
static_assert(key_0 == GLFW_KEY_0);
static_assert(key_9 == GLFW_KEY_9);
static_assert(key_a == GLFW_KEY_A);
static_assert(key_c == GLFW_KEY_C);
static_assert(key_k == GLFW_KEY_K);
static_assert(key_p == GLFW_KEY_P);
static_assert(key_v == GLFW_KEY_V);
static_assert(key_z == GLFW_KEY_Z);
static_assert(key_escape == GLFW_KEY_ESCAPE);
static_assert(key_enter == GLFW_KEY_ENTER);
static_assert(key_tab == GLFW_KEY_TAB);
static_assert(key_backspace == GLFW_KEY_BACKSPACE);
static_assert(key_insert == GLFW_KEY_INSERT);
static_assert(key_delete == GLFW_KEY_DELETE);
static_assert(key_right == GLFW_KEY_RIGHT);
static_assert(key_left == GLFW_KEY_LEFT);
static_assert(key_down == GLFW_KEY_DOWN);
static_assert(key_up == GLFW_KEY_UP);
static_assert(key_page_up == GLFW_KEY_PAGE_UP);
static_assert(key_page_down == GLFW_KEY_PAGE_DOWN);
static_assert(key_home == GLFW_KEY_HOME);
static_assert(key_end == GLFW_KEY_END);
// F1 to F12 are consecutive too: key_f1 + 4 is 294, which is F5.
static_assert(key_f1 == GLFW_KEY_F1);
static_assert(key_f2 == GLFW_KEY_F2);
static_assert(key_f3 == GLFW_KEY_F3);
static_assert(key_f4 == GLFW_KEY_F4);
static_assert(key_f5 == GLFW_KEY_F5);
static_assert(key_f6 == GLFW_KEY_F6);
static_assert(key_f7 == GLFW_KEY_F7);
static_assert(key_f8 == GLFW_KEY_F8);
static_assert(key_f9 == GLFW_KEY_F9);
static_assert(key_f10 == GLFW_KEY_F10);
static_assert(key_f11 == GLFW_KEY_F11);
static_assert(key_f12 == GLFW_KEY_F12);
// The keypad's Enter is 335, not 257, so code that accepts either Enter must test both names.
static_assert(key_kp_enter == GLFW_KEY_KP_ENTER);
// These are codes of the keys themselves, not modifier bits. Left and right differ by 4: Shift is
// 340 and 344.
static_assert(key_left_shift == GLFW_KEY_LEFT_SHIFT);
static_assert(key_left_control == GLFW_KEY_LEFT_CONTROL);
static_assert(key_left_alt == GLFW_KEY_LEFT_ALT);
static_assert(key_left_super == GLFW_KEY_LEFT_SUPER);
static_assert(key_right_shift == GLFW_KEY_RIGHT_SHIFT);
static_assert(key_right_control == GLFW_KEY_RIGHT_CONTROL);
static_assert(key_right_alt == GLFW_KEY_RIGHT_ALT);
static_assert(key_right_super == GLFW_KEY_RIGHT_SUPER);

}  // namespace trelvik::keys
