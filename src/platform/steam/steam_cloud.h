// The cloud-file and publishing service's start and end.
#pragma once

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
