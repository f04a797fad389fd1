/*
 * Keeps the installed host record and counts an instance-id change whenever that record is
 * replaced or cleared.
 */
#include "script/code/script_host.h"

ScriptHost Script_HostRecord;
uint32_t Script_InstanceIdChanges = 1;  // 0: kept by nothing current

void Script_SetHost(const ScriptHost& host)
{
    Script_HostRecord = host;
    Script_InstanceIdsChanged();
}
void ScriptHost_Reset()
{
    Script_HostRecord = ScriptHost();
    Script_InstanceIdsChanged();
}
