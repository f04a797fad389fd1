// The engine's services from its neighbours, installed from outside.
#include "audio/audio_services.h"

namespace {
AudioServices g_services;
}

AudioServices& Audio_Services() { return g_services; }
void Audio_ResetServices() { g_services = AudioServices {}; }
