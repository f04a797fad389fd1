// Modal boxes of the window system, shown by this process (which waits for
// them): the program that shows a box for the game (input/desktop_dialogs.h)
// calls these.
//
// The error box: the report text with "Abort", "Ignore" (only when the error
// may be ignored) and "Copy", which answers Copy: the caller puts the text on
// the clipboard and shows the box again. Answers NotShown when no display can
// show it.
#pragma once

enum class MessageBoxChoice { Abort, Ignore, Copy, NotShown };

MessageBoxChoice OS_ShowErrorBox(const char* caption, const char* text, bool canIgnore);

// A plain message with one "OK" button (an information icon when asked);
// false when no display can show it.
bool OS_ShowMessage(const char* caption, const char* text, bool information);

// A question with "Yes" (Return) and "No": only they close it. Escape does
// nothing and the box's close shows it again, unless the process is asked
// to end. NotShown when no display can show it, or the box went unanswered
// kQuestionShowsMax times in a row (a box that closes at once would
// otherwise hold the caller for ever).
enum class QuestionAnswer { Yes, No, NotShown };
constexpr int kQuestionShowsMax = 10;
QuestionAnswer OS_ShowQuestion(const char* caption, const char* text);

// For a process that only shows boxes: the requests to end it (SIGTERM,
// SIGINT) end it at once instead of becoming quit events that a box ignores,
// and the copy of it that shows a box dies with it.
void OS_BoxesEndOnSignal();
