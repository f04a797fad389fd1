// The data layer's state as a whole, for a clean start in tests and at a
// game restart.
#pragma once

// Frees every buffer, file handle, ini, search, buffer group and whitelist,
// and forgets the save area and the game folder.
void Data_ResetAll();
