#include "platform/steam/steam_cloud.h"

// Nothing of the service is kept yet.
void Steam_RemoteStorage_Init() {}
void Steam_RemoteStorage_Shutdown() {}
