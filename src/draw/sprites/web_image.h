// The shared half of images downloaded for sprites and backgrounds.
#pragma once

#include <cstdint>

#include "runner/base/async_requests.h"

// Starts the download of an image from a web address as a script request.
// The HTTP client lives above the drawing library: the start-up sets it.
using WebImageFetcher = void (*)(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user);
void WebImage_SetFetcher(WebImageFetcher fetcher);
WebImageFetcher WebImage_GetFetcher();  // [for tests]
// Starts the download through the fetcher; false (nothing started, `user`
// still the caller's) when none is set.
bool WebImage_Fetch(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user);

// The asynchronous event's map of a finished download into slot index.
int32_t WebImage_EventMap(const HTTP_REQ_CONTEXT* r, int index);
// The downloaded image's pixels (freed with MM_FREE) and size; null, after
// the log line, when the data does not decode.
uint32_t* WebImage_Decode(const HTTP_REQ_CONTEXT* r, int* width, int* height);
