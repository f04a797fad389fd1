// Whether a name below a folder stays in it once its symbolic links are
// followed: the check every write into the save area passes.
#pragma once

#include <string>

// True when `relative` (parts separated by '/'), followed from `folder`,
// never leaves it. Every link on the way is followed only when it leads to a
// place inside the folder, whether that place exists or not: a relative
// target may not climb above the folder, an absolute one must begin with the
// folder's path (as given or with its own links resolved). A part that does
// not exist ends the walk with true, since what a write creates there is a
// plain file or folder. Uses openat2 with RESOLVE_BENEATH where the kernel has
// it and the walk below for what that refuses.
bool OS_StaysInFolder(const std::string& folder, const std::string& relative);
// The same answer found one part at a time, each opened with O_NOFOLLOW from
// the folder before it (kernels without openat2 use it alone).
bool OS_StaysInFolderByParts(const std::string& folder, const std::string& relative);  // [for tests]
