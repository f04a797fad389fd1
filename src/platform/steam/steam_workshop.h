// The workshop service's start and end.
#pragma once

void Steam_UGC_Init();
void Steam_UGC_Shutdown();
