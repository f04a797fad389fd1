// The built-in variables of the keyboard and mouse (keyboard_key,
// keyboard_lastkey, keyboard_lastchar, keyboard_string, mouse_button,
// mouse_lastbutton), always for pointer device 0.
#pragma once

void Input_AddVariableFamily();
