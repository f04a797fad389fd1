// The engine's services from the data subsystem: bundle and save-area files,
// binary buffers and ds maps. Asynchronous events, the debug overlay and the
// room speed stay with their owners' installers.
#pragma once

void Audio_InstallDataServices();
