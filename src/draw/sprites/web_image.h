// The shared half of images downloaded for sprites and backgrounds.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;

// The asynchronous event's map of a finished download into slot index.
int32_t WebImage_EventMap(const HTTP_REQ_CONTEXT* r, int index);
// The downloaded image's pixels (freed with MM_FREE) and size; null, after
// the log line, when the data does not decode.
uint32_t* WebImage_Decode(const HTTP_REQ_CONTEXT* r, int* width, int* height);
