// Start-up moves of the working folder's '@' files: a regular file named
// "a@b@c" goes to "a/b/c", its folders created as needed.
#pragma once

// Moves every '@' file of `folder`; answers how many moved. A file is left
// where it is when a part of its name is empty, "." or "..", when a folder on
// the way is not a real folder (a link could lead out of `folder`), or when
// the target exists. Hidden, read-only and non-regular entries are skipped.
int OS_MoveAtFiles(const char* folder);
