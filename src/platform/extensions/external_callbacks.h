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
 * any other defined one.
 * Maps are ds_map handles; a posted map belongs to the game from then on and
 * is destroyed after its asynchronous event has run.
 *
 * Every entry point may be called from any thread at any moment of the
 * process, also while the game ends and after. Once the game's end has run
 * the final functions of the extensions and begins to free the game, the
 * runner takes no more: create answers -1, add_real and add_text answer 0,
 * post queues nothing, and none of them changes anything (a map made before
 * and not posted is freed with the game's tables). They stay so until the
 * process ends or its next game (a change of game) starts.
 *
 * The runner never unloads a library at the game's end: the process ends
 * with it loaded, its threads still running if it left them so. A library
 * should stop its threads in its final function (the one its extension
 * file names, run at game_end, on SIGTERM, at a restart and at the end of a
 * headless run); a thread it leaves running is harmless to the runner but
 * runs on while the process ends, through the library's own static
 * destructors. external_free unloads a library at once: its threads must be
 * stopped before, or they run on in unmapped code.
 *
 * game_restart runs the final functions, then the initialisation functions
 * again, and the runner takes posts throughout: a map posted across the
 * restart reaches the restarted game's asynchronous events. */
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

/* Queues the map for the asynchronous event of that number (the next pass).
 * A handle naming no map, a map posted already or a web request's header
 * map queues nothing. While 64 posted events wait for the game to take
 * them, a post waits until the game takes some; none waits while the game
 * is in the library's code (a function, an initialisation or final
 * function, an unload: posts made then go past the bound), nor once the
 * runner takes no more (below) or a fatal error ends the process. */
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
