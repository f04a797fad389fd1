// The built-in mapping rows, written out once from a table.
#include <string>

#include "input/gamepad_mapping.h"

namespace {

// Every built-in GUID ends in the "PIDVID" form.
constexpr const char* kGuidTail = "000000000000504944564944";

// Face buttons 1-4 first, the D-pad on hat 0.
constexpr const char* kGeneric =
    "a:b1,b:b2,back:b8,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,leftshoulder:b4,leftstick:b10,"
    "lefttrigger:b6,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b11,righttrigger:b7,rightx:a2,righty:a3,"
    "start:b9,x:b0,y:b3,";
// Face buttons 0-3 first.
constexpr const char* kFaceFirst =
    "a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,leftshoulder:b4,leftstick:b8,"
    "lefttrigger:b10,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b9,righttrigger:b11,rightx:a2,righty:a3,"
    "start:b7,x:b2,y:b3,";
// Pads whose triggers are axes, with a guide button.
constexpr const char* kAnalogTriggers =
    "a:b1,b:b2,back:b8,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,guide:b12,leftshoulder:b4,leftstick:b10,"
    "lefttrigger:a3,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b11,righttrigger:a4,rightx:a2,righty:a5,"
    "start:b9,x:b0,y:b3,";

// The head is the first 8 of the 32 hexadecimal digits of a GUID and kGuidTail supplies the other
// 24, so a head of any other length gives a text of the wrong size. A name must not hold a comma,
// because commas separate the fields of the finished line.
struct MappingRow {
    const char* guid_head;
    const char* name;
    const char* values;  // null: the values follow the name in full
};

// Two heads occur twice, ff113133 and 79000600. Parsed lines go to the head of the mapping list,
// so when the text is read from top to bottom the later row is the one found first. Both rows of
// each pair use kGeneric, so their order decides only which name is reported. Adding or removing a
// row also changes the line count given in the header.
const MappingRow kMappingRows[] = {
    {"8f0e1200", "Acme",
     "x:b2,a:b0,b:b1,y:b3,back:b8,start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,"
     "lefttrigger:b5,rightshoulder:b6,righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,"
     "righty:a2,"},
    {"341a3608", "Afterglow PS3 Controller", kGeneric},
    {"ffff0000", "GameStop Gamepad", kGeneric},
    {"6d0416c2", "Generic DirectInput Controller", kGeneric},
    {"0d0f6e00", "HORIPAD 4", kAnalogTriggers},
    {"6d0419c2", "Logitech F710 Gamepad", kGeneric},
    {"88880803", "PS3 Controller", kGeneric},
    {"4c056802", "PS3 Controller", kGeneric},
    {"25090500", "PS3 DualShock", kGeneric},
    {"4c05c405", "Sony DualShock 4", kAnalogTriggers},
    {"4c05cc09", "Sony DualShock 4", kAnalogTriggers},
    {"4c05a00b", "Sony DualShock 4 Wireless Adaptor", kAnalogTriggers},
    {"6d0418c2", "Logitech RumblePad 2 USB", kGeneric},
    {"36280100", "OUYA Controller", kFaceFirst},
    {"4f0400b3", "Thrustmaster Firestorm Dual Power", kGeneric},
    {"00f00300", "RetroUSB RetroPad", kFaceFirst},
    {"00f0f100", "RetroUSB Super RetroPort", kFaceFirst},
    {"28040140", "GamePad Pro USB", kGeneric},
    {"ff113133", "SVEN X-PAD", kGeneric},
    {"8f0e0300", "Piranha xtreme", kGeneric},
    {"8f0e0d31", "Multilaser JS071 USB", kGeneric},
    {"10080300", "PS2 USB", kGeneric},
    {"79000600", "G-Shark GS-GP702", kGeneric},
    {"4b12014d", "NYKO AIRFLO", kFaceFirst},
    {"d6206dca", "PowerA Pro Ex", kFaceFirst},
    {"a3060cff", "Saitek P2500", kFaceFirst},
    {"4f0415b3", "Thrustmaster Dual Analog 3.2", kGeneric},
    {"6f0e1e01", "Rock Candy Gamepad for PS3", kGeneric},
    {"83056020", "iBuffalo USB 2-axis 8-button Gamepad", kFaceFirst},
    {"10080100", "PS1 USB", kGeneric},
    {"49190204", "Ipega PG-9023", kFaceFirst},
    {"4f0423b3", "Dual Trigger 3-in-1", kGeneric},
    {"0d0f4900", "Hatsune Miku Sho Controller", kGeneric},
    {"79004318", "Mayflash GameCube Controller Adapter", kGeneric},
    {"79000018", "Mayflash WiiU Pro Game Controller Adapter (DInput)", kGeneric},
    {"2509e803", "Mayflash Wii Classic Controller", kGeneric},
    {"300f1001", "Saitek P480 Rumble Pad", kGeneric},
    {"10280900", "8Bitdo SFC30 GamePad", kFaceFirst},
    {"63252305", "USB Vibration Joystick (BM)", kGeneric},
    {"20380900", "8Bitdo NES30 PRO Wireless", kFaceFirst},
    {"02200090", "8Bitdo NES30 PRO USB", kFaceFirst},
    {"ff113133", "Gembird JPD-DualForce", kGeneric},
    {"341a0108", "EXEQ RF USB Gamepad 8206", kGeneric},
    {"c0111352", "Battalife Joystick",
     "x:b4,a:b6,b:b7,y:b5,back:b2,start:b3,leftshoulder:b0,rightshoulder:b1,leftx:a0,lefty:a1,"},
    {"100801e5", "NEXT Classic USB Game Controller", kFaceFirst},
    {"79000600", "NGS Phantom", kGeneric},
};

// Joins the table into one text, a comment line and then one line per row, each ended by a
// newline.
std::string BuildText()
{
    std::string text = "# Windows - DINPUT\n";
    for (const MappingRow& row : kMappingRows) {
        // The GameStop row, for example, becomes "ffff0000000000000000504944564944,GameStop
        // Gamepad,platform:Windows,a:b1,b:b2," and so on. The value strings end in a comma
        // themselves, so nothing is added between them and the newline.
        text += row.guid_head;
        text += kGuidTail;
        text += ",";
        text += row.name;
        text += ",platform:Windows,";
        text += row.values;
        text += "\n";
    }
    return text;
}

}  // namespace

const char* GamepadMapping_BuiltinText()
{
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // between calls and the caller must not free it. Initialisation of a local static runs once
    // even if two threads arrive together.
    static const std::string text = BuildText();
    return text.c_str();
}
