/* What a shared library receives when it exports "RegisterCallbacks":
 *
 *   void RegisterCallbacks(ExternalPostEvent post, ExternalMapCreate create,
 *                          ExternalMapAddReal add_real, ExternalMapAddText add_text);
 *
 * The function defined is called at once with these four entry points each
 * time a function whose name holds "RegisterCallbacks" is defined (by
 * external_define or by an extension's functions as the game starts): a
 * library whose function is defined twice is called twice, so keep the
 * entry points rather than act on the call. The function stays callable like
 * any other defined one. Every entry point may be called from any thread.
 * Maps are ds_map handles; a posted map belongs to the game from then on and
 * is destroyed after its asynchronous event has run. */
#ifndef EXTERNAL_CALLBACKS_H
#define EXTERNAL_CALLBACKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ExternalMapPair {
    const char* key;
    double real;       /* stored when text is null */
    const char* text;
} ExternalMapPair;

/* Queues the map for the asynchronous event of that number (the next pass). */
typedef void (*ExternalPostEvent)(int32_t map, int32_t event_number);
/* A new map of count pairs; a repeated key keeps its first value. */
typedef int32_t (*ExternalMapCreate)(int32_t count, const ExternalMapPair* pairs);
/* Adds to a map; 0 when the handle names no map or the key is null. */
typedef int32_t (*ExternalMapAddReal)(int32_t map, const char* key, double value);
typedef int32_t (*ExternalMapAddText)(int32_t map, const char* key, const char* value);

typedef void (*ExternalRegisterCallbacks)(ExternalPostEvent post, ExternalMapCreate create,
                                          ExternalMapAddReal add_real, ExternalMapAddText add_text);

#ifdef __cplusplus
}
#endif

#endif
