#include "platform/steam/steam_workshop.h"

// Nothing of the service is kept yet.
void Steam_UGC_Init() {}
void Steam_UGC_Shutdown() {}
