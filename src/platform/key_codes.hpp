// The window system's key codes, modifier bits, key actions and mouse buttons, as the
// recorded input events carry them. Model and app read input through these names, so
// the window system's own headers stay inside platform (key_codes.cpp checks that every
// value is the window system's).
#pragma once

namespace trelvik::keys {

inline constexpr int release = 0;
inline constexpr int press = 1;
inline constexpr int repeat = 2;

inline constexpr int mod_shift = 0x0001;
inline constexpr int mod_control = 0x0002;
inline constexpr int mod_alt = 0x0004;
inline constexpr int mod_super = 0x0008;

inline constexpr int mouse_left = 0;
inline constexpr int mouse_right = 1;
inline constexpr int mouse_middle = 2;

inline constexpr int key_space = 32;
inline constexpr int key_0 = 48;
inline constexpr int key_9 = 57;
inline constexpr int key_a = 65;
inline constexpr int key_c = 67;
inline constexpr int key_k = 75;
inline constexpr int key_p = 80;
inline constexpr int key_v = 86;
inline constexpr int key_z = 90;
inline constexpr int key_escape = 256;
inline constexpr int key_enter = 257;
inline constexpr int key_tab = 258;
inline constexpr int key_backspace = 259;
inline constexpr int key_insert = 260;
inline constexpr int key_delete = 261;
inline constexpr int key_right = 262;
inline constexpr int key_left = 263;
inline constexpr int key_down = 264;
inline constexpr int key_up = 265;
inline constexpr int key_page_up = 266;
inline constexpr int key_page_down = 267;
inline constexpr int key_home = 268;
inline constexpr int key_end = 269;
inline constexpr int key_f1 = 290;
inline constexpr int key_f2 = 291;
inline constexpr int key_f3 = 292;
inline constexpr int key_f4 = 293;
inline constexpr int key_f5 = 294;
inline constexpr int key_f6 = 295;
inline constexpr int key_f7 = 296;
inline constexpr int key_f8 = 297;
inline constexpr int key_f9 = 298;
inline constexpr int key_f10 = 299;
inline constexpr int key_f11 = 300;
inline constexpr int key_f12 = 301;
inline constexpr int key_kp_enter = 335;
inline constexpr int key_left_shift = 340;
inline constexpr int key_left_control = 341;
inline constexpr int key_left_alt = 342;
inline constexpr int key_left_super = 343;
inline constexpr int key_right_shift = 344;
inline constexpr int key_right_control = 345;
inline constexpr int key_right_alt = 346;
inline constexpr int key_right_super = 347;

}  // namespace trelvik::keys
