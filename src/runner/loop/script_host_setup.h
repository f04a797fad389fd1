// Hands the script layer (variable target forms, named constants) the
// runner's rooms, objects, instances and pending queues through its
// ScriptHost seam. Entries other owners filled are kept.
#pragma once

void Runner_InstallScriptHost();
