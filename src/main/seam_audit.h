// Every seam through which a lower layer reaches a higher one, and whether
// the program set it: each function-pointer field of the seam structs and
// each single-function setter. The allow-list names, for each seam still
// left unset, the issue that installs it; that issue takes its entry off.
// The whole-start-up test fails on an unset seam outside the list and on a
// listed seam that is set, so the list only shrinks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct SeamState {
    std::string name;  // "RunnerHooks::sound_tick", "Gui_SetMatrixUpdater"
    bool set = false;
};
std::vector<SeamState> Seam_Audit();  // [for tests]

struct SeamAllowance {
    const char* name;
    int issue;  // the issue that installs it
};
const SeamAllowance* Seam_AllowList(size_t* count);  // [for tests]

// One line for each unset seam not on the list, each listed seam that is set
// and each listed name the audit does not know; empty when all is well.
std::vector<std::string> Seam_Problems();  // [for tests]
