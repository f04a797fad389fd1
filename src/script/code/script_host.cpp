#include "script/code/script_host.h"

namespace {
ScriptHost g_host;
}  // namespace

void Script_SetHost(const ScriptHost& host) { g_host = host; }
const ScriptHost& Script_Host() { return g_host; }
void ScriptHost_Reset() { g_host = ScriptHost(); }
