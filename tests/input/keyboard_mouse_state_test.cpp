// The two copies of the keyboard and mouse state and the step's merge.
#include <gtest/gtest.h>

#include <string>

#include "input/input_setup.h"
#include "input/input_state.h"

namespace {

// Checks how input recorded on the window side becomes the state the game reads. Calls such as
// IO_KeyDown, IO_Char and IO_MouseDown write a staging copy, and IO_Update merges it into the copy
// behind the getters. Pressed and released edges last for one merge, while held keys and buttons
// persist until released or cleared. Setters such as IO_SetKeyboardString show their effect
// without a merge. SetUp performs the first merge because that one discards whatever is pending.
class InputState_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        Input_Reset();
        IO_Update();  // the first merge
    }
    void TearDown() override { Input_Reset(); }
};

TEST_F(InputState_, KeyPressedAndReleasedBetweenStepsShowsBothEdgesNotDown)
{
    IO_KeyDown(65, 0, false);
    IO_KeyUp(65, 0);
    IO_Update();
    // The staging copy keeps the two edges separately from the held state, so a tap shorter than a
    // step is still seen even though the key is up.
    EXPECT_EQ(IO_KeyPressed(65), 1);
    EXPECT_EQ(IO_KeyReleased(65), 1);
    EXPECT_EQ(IO_KeyHeld(65), 0);
    IO_Update();
    EXPECT_EQ(IO_KeyPressed(65), 0);
    EXPECT_EQ(IO_KeyReleased(65), 0);
}

TEST_F(InputState_, AutoRepeatGivesOnePressedStep)
{
    IO_KeyDown(65, 0, false);
    IO_Update();
    EXPECT_EQ(IO_KeyPressed(65), 1);
    // Each round sends a flagged repeat and an unflagged one. Neither may raise a new pressed edge
    // while the key stays held.
    for (int i = 0; i < 3; ++i) {
        IO_KeyDown(65, 0, true);
        IO_KeyDown(65, 0, false);  // already down: no second press either
        IO_Update();
        EXPECT_EQ(IO_KeyPressed(65), 0);
        EXPECT_EQ(IO_KeyHeld(65), 1);
    }
}

TEST_F(InputState_, CurrentKeyFallsBackToThePreviousHeldKey)
{
    IO_KeyDown(65, 0, false);
    IO_KeyDown(66, 0, false);
    IO_KeyUp(66, 0);
    IO_Update();
    // Key 66 was pressed last and released, so the current key returns to 65, which is still down.
    // The last key stays 66, even once nothing is held.
    EXPECT_EQ(IO_GetCurrentKey(), 65);
    EXPECT_EQ(IO_GetLastKey(), 66);
    IO_KeyUp(65, 0);
    IO_Update();
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 66);
}

TEST_F(InputState_, KeyMapRedirectsOrDropsKeys)
{
    IO_SetKeyMap(65, 66);
    IO_KeyDown(65, 0, false);
    IO_Update();
    EXPECT_EQ(IO_KeyHeld(66), 1);
    EXPECT_EQ(IO_KeyHeld(65), 0);
    // The mapping 300 is stored and can be read back, but it lies outside the key arrays. Pressing
    // 67 is therefore dropped and the last key stays 66.
    IO_SetKeyMap(67, 300);
    IO_KeyDown(67, 0, false);
    IO_Update();
    EXPECT_EQ(IO_GetLastKey(), 66);
    EXPECT_EQ(IO_MapKey(67), 300);
}

TEST_F(InputState_, CodesOutsideTheArraysAreIgnoredEverywhere)
{
    // The valid key codes are 0 to 255; -1 and 256 sit just outside each end.
    for (int32_t key : {-1, -200, 256, 1000}) {
        IO_SetKeyMap(key, 65);
        IO_KeyDown(key, 0, false);
        IO_KeyUp(key, 0);
        IO_ClearKey(key);
        IO_SetCurrentKey(key);
        EXPECT_EQ(IO_KeyHeld(key), 0) << key;
        EXPECT_EQ(IO_KeyPressed(key), 0) << key;
        EXPECT_EQ(IO_KeyReleased(key), 0) << key;
        EXPECT_EQ(IO_MapKey(key), key) << key;
        EXPECT_EQ(IO_GetCurrentKey(), 0) << key;
        EXPECT_EQ(IO_GetLastKey(), 0) << key;
    }
    IO_SetKeyMap(65, -5);  // a negative mapping drops the key
    IO_KeyDown(65, 0, false);
    // This merge would also bring out anything the loop above had left in the staging copy.
    IO_Update();
    EXPECT_EQ(IO_GetLastKey(), 0);
    for (int32_t device : {-1, 10}) {
        EXPECT_EQ(IO_MouseButtonHeld(1, device), 0);
        EXPECT_EQ(IO_WheelUp(device), 0);
        EXPECT_EQ(IO_GetMouseButton(device), 0);
    }
    // Buttons are numbered from 1 to 3, so 0 and 4 are the nearest invalid values.
    EXPECT_EQ(IO_MouseButtonHeld(0, 0), 0);
    EXPECT_EQ(IO_MouseButtonHeld(4, 0), 0);
}

TEST_F(InputState_, TypingWrapsAfter1023Characters)
{
    for (int i = 0; i < 1022; ++i) IO_Char('a');
    IO_Char('B');  // the 1023rd
    IO_Char('C');  // the 1024th restarts the string
    IO_Update();
    // At 1023 characters the string is full. The next one restarts it with the last character kept
    // in front, so B and C remain.
    EXPECT_STREQ(IO_GetKeyboardString(), "BC");
}

TEST_F(InputState_, BackspaceAndControlCharacters)
{
    // A backspace on an empty string does nothing, and codes 13 and 27 add no text.
    IO_Char(8);
    IO_Char(13);
    IO_Char(27);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    IO_Char('h');
    IO_Char(0x00E9);  // é
    IO_Char('x');
    IO_Char(8);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9");
    // The backspace removes the x but is still recorded as the last character typed.
    EXPECT_EQ(IO_GetLastChar(), 8);
}

// A character outside the basic plane is typed as two units and is one
// character: a backspace takes it whole, keyboard_lastchar reads it whole,
// and the string restarting after 1023 units keeps it whole.
TEST_F(InputState_, APairOfUnitsIsOneTypedCharacter)
{
    const auto type_smile = [] {
        IO_Char(0xD83D);
        IO_Char(0xDE00);
    };
    IO_Char('a');
    type_smile();
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xF0\x9F\x98\x80");
    // The pair combines as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    EXPECT_EQ(IO_GetLastCharacter(), 0x1F600u);
    IO_Char(8);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "a");
    IO_Char(8);
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    // Half of a pair alone (assigned, or the string cut) is no character.
    IO_SetKeyboardString("x");
    IO_Char(0xDE00);
    IO_Update();
    // A lone half reads as U+FFFD, the replacement character, whose UTF-8 bytes are EF BF BD.
    EXPECT_EQ(IO_GetLastCharacter(), 0xFFFDu);
    EXPECT_STREQ(IO_GetKeyboardString(), "x\xEF\xBF\xBD");

    IO_SetKeyboardString("");
    for (int i = 0; i < 1021; ++i) IO_Char('a');
    type_smile();  // units 1022 and 1023
    IO_Char('C');  // restarts the string after the last character
    IO_Update();
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the \x80 escape.
    EXPECT_STREQ(IO_GetKeyboardString(), "\xF0\x9F\x98\x80" "C");
}

TEST_F(InputState_, AssignedStringIsCutAndTypingContinuesFromIt)
{
    IO_SetKeyboardString(std::string(2000, 'x').c_str());
    // An assigned string is cut at 1024, one more than typing can reach before it restarts.
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1024u);
    IO_SetKeyboardString("ab");
    // The assignment also reaches the window side, so the next typed character is appended to "ab"
    // and not to older text.
    IO_Char('c');
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "abc");
}

TEST_F(InputState_, StringDecoderStopsAtTheTerminator)
{
    // A four-byte character (kept, as the two units typing it makes), a
    // lead byte cut short by the end, a stray continuation byte.
    const char text[] = {'a', char(0xF0), char(0x9F), char(0x98), char(0x80), 'b', char(0xE2), char(0x82), 0, 'Z', 0};
    IO_SetKeyboardString(text);
    const std::string got = IO_GetKeyboardString();
    // The unfinished bytes E2 82 become a single replacement character. The decoder stops at the
    // zero and does not take it as a continuation byte, so the Z is never read.
    EXPECT_EQ(got, "a\xF0\x9F\x98\x80" "b\xEF\xBF\xBD");
    IO_SetKeyboardString("\x80z");
    EXPECT_STREQ(IO_GetKeyboardString(), "\xEF\xBF\xBDz");
}

TEST_F(InputState_, ClickBetweenStepsIsReleaseOnly)
{
    IO_MouseDown(1, 3, 4);
    IO_MouseUp(1, 3, 4);
    IO_Update();
    // Unlike a key, a button pressed and released before one merge loses its pressed edge; only
    // the release and the last button remain.
    EXPECT_EQ(IO_MouseButtonPressed(1, 0), 0);
    EXPECT_EQ(IO_MouseButtonReleased(1, 0), 1);
    EXPECT_EQ(IO_GetLastMouseButton(0), 1);
    // The merge also returns the window-side touch state to 0, so the release is not reported
    // twice.
    EXPECT_EQ(IO_State().staging_touch[0].state, 0);
}

TEST_F(InputState_, HeldButtonAndWheel)
{
    IO_MouseMove(30, 40);
    IO_MouseDown(2, 30, 40);
    IO_MouseWheelUp();
    IO_Update();
    EXPECT_EQ(IO_MouseButtonPressed(2, 0), 1);
    EXPECT_EQ(IO_MouseButtonHeld(2, 0), 1);
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    EXPECT_EQ(IO_WheelUp(0), 1);
    EXPECT_EQ(IO_GetRawMouseX(0), 30);
    EXPECT_EQ(IO_GetRawMouseY(0), 40);
    IO_Update();
    EXPECT_EQ(IO_MouseButtonPressed(2, 0), 0);
    EXPECT_EQ(IO_MouseButtonHeld(2, 0), 1);
    // A wheel turn lasts for one merge, while the button pressed alongside it is still held.
    EXPECT_EQ(IO_WheelUp(0), 0);
}

TEST_F(InputState_, ShiftComesFromPollingWithEdgesAgainstTheGameCopy)
{
    static bool left = false;
    IO_Platform().shift_down = [](bool is_left) { return is_left && left; };
    IO_KeyDown(161, 0, false);  // a message for right Shift is overridden by the poll
    left = true;
    IO_Update();
    // The poll finds left Shift down while the game copy still has it up, and that difference is
    // the pressed edge.
    EXPECT_EQ(IO_KeyPressed(160), 1);
    EXPECT_EQ(IO_KeyHeld(160), 1);
    EXPECT_EQ(IO_KeyHeld(161), 0);
    IO_Update();
    EXPECT_EQ(IO_KeyPressed(160), 0);
    left = false;
    IO_Update();
    // No IO_KeyUp was sent: the release comes only from the poll changing.
    EXPECT_EQ(IO_KeyReleased(160), 1);
    EXPECT_EQ(IO_KeyHeld(160), 0);
}

TEST_F(InputState_, InputBeforeTheFirstStepIsDropped)
{
    // Resetting again undoes the merge made in SetUp, so the IO_Update below is once more the
    // first one and discards the key and the character.
    Input_Reset();
    IO_KeyDown(65, 0, false);
    IO_Char('q');
    IO_Update();
    EXPECT_EQ(IO_KeyHeld(65), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputState_, ClearEmptiesStringAndKeysOfBothCopies)
{
    IO_Char('a');
    IO_KeyDown(65, 0, false);
    IO_MouseDown(1, 0, 0);
    IO_Update();
    IO_Clear();
    // The game copy is empty at once, before another merge.
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_KeyHeld(65), 0);
    EXPECT_EQ(IO_MouseButtonHeld(1, 0), 0);
    IO_Update();  // the window side was cleared too
    EXPECT_EQ(IO_KeyHeld(65), 0);
    EXPECT_EQ(IO_MouseButtonHeld(1, 0), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);
}

TEST_F(InputState_, ClearKeyHoldsUntilPressedAgain)
{
    IO_KeyDown(65, 0, false);
    IO_Update();
    IO_ClearKey(65);
    IO_Update();
    EXPECT_EQ(IO_KeyHeld(65), 0);
    // No IO_KeyUp is needed in between. IO_ClearKey also marked the key as up on the window side;
    // otherwise this would count as already down and give no pressed edge.
    IO_KeyDown(65, 0, false);
    IO_Update();
    EXPECT_EQ(IO_KeyHeld(65), 1);
    EXPECT_EQ(IO_KeyPressed(65), 1);
}

TEST_F(InputState_, SetLastCharKeepsTheWholeUnit)
{
    IO_SetLastChar(0xE9);
    EXPECT_EQ(IO_GetLastChar(), 0xE9);
    EXPECT_EQ(IO_GetLastCharacter(), 0xE9u);
    // 0x20AC does not fit in one byte, so a narrowed value would fail here. No merge is needed
    // before reading it.
    IO_SetLastChar(0x20AC);
    EXPECT_EQ(IO_GetLastCharacter(), 0x20ACu);
    IO_SetLastChar('A');
    EXPECT_EQ(IO_GetLastChar(), 'A');
}

}  // namespace
