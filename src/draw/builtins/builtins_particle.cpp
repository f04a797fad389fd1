// Script faces of the particle engine: fetch arguments, call, set the result.
#include "draw/builtins/builtins_particle.h"

#include "draw/builtins/builtins_family.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "script/builtins/builtin_registry.h"

namespace {

using namespace builtin_args;

// The returned id is what the other part_type_ calls expect as their first argument.
GRAPHICS_BUILTIN(f_type_create) { SetReal(result, Particle_TypeCreate()); }
// Like the other calls here that have nothing to report, it leaves result untouched.
GRAPHICS_BUILTIN(f_type_destroy) { Particle_TypeDestroy(I(args, 0)); }
// Script results are reals, so the existence tests turn their bool into 1 or 0.
GRAPHICS_BUILTIN(f_type_exists) { SetReal(result, Particle_TypeExists(I(args, 0)) ? 1 : 0); }
GRAPHICS_BUILTIN(f_type_clear) { Particle_TypeReset(I(args, 0)); }
GRAPHICS_BUILTIN(f_type_shape) { Particle_TypeShape(I(args, 0), I(args, 1)); }
// C++ does not fix the order in which the fetches inside one call run, so no fetch may rely on
// another having run before it.
GRAPHICS_BUILTIN(f_type_sprite) { Particle_TypeSprite(I(args, 0), I(args, 1), B(args, 2), B(args, 3), B(args, 4)); }
// Size, speed, direction and orientation share one layout: the type id, then four floats. As these
// have the same type, the compiler will not notice two of them being swapped.
GRAPHICS_BUILTIN(f_type_size) { Particle_TypeSize(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
GRAPHICS_BUILTIN(f_type_scale) { Particle_TypeScale(I(args, 0), F(args, 1), F(args, 2)); }
GRAPHICS_BUILTIN(f_type_life) { Particle_TypeLife(I(args, 0), I(args, 1), I(args, 2)); }
GRAPHICS_BUILTIN(f_type_step) { Particle_TypeStep(I(args, 0), I(args, 1), I(args, 2)); }
GRAPHICS_BUILTIN(f_type_death) { Particle_TypeDeath(I(args, 0), I(args, 1), I(args, 2)); }
GRAPHICS_BUILTIN(f_type_speed) { Particle_TypeSpeed(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
GRAPHICS_BUILTIN(f_type_direction)
{
    Particle_TypeDirection(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
// Has one argument more than direction, at index 5, which is why its table entry says 6.
GRAPHICS_BUILTIN(f_type_orientation)
{
    Particle_TypeOrientation(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), B(args, 5));
}
GRAPHICS_BUILTIN(f_type_gravity) { Particle_TypeGravity(I(args, 0), F(args, 1), F(args, 2)); }
GRAPHICS_BUILTIN(f_type_colour_mix) { Particle_TypeColourMix(I(args, 0), C(args, 1), C(args, 2)); }
// The six values after the id go on in script order. The HSV variant has the same signature, so
// only the name of the called function tells the two apart.
GRAPHICS_BUILTIN(f_type_colour_rgb)
{
    Particle_TypeColourRGB(I(args, 0), C(args, 1), C(args, 2), C(args, 3), C(args, 4), C(args, 5), C(args, 6));
}
GRAPHICS_BUILTIN(f_type_colour_hsv)
{
    Particle_TypeColourHSV(I(args, 0), C(args, 1), C(args, 2), C(args, 3), C(args, 4), C(args, 5), C(args, 6));
}
GRAPHICS_BUILTIN(f_type_colour1) { Particle_TypeColour1(I(args, 0), C(args, 1)); }
GRAPHICS_BUILTIN(f_type_colour2) { Particle_TypeColour2(I(args, 0), C(args, 1), C(args, 2)); }
GRAPHICS_BUILTIN(f_type_colour3) { Particle_TypeColour3(I(args, 0), C(args, 1), C(args, 2), C(args, 3)); }
GRAPHICS_BUILTIN(f_type_alpha1) { Particle_TypeAlpha1(I(args, 0), F(args, 1)); }
GRAPHICS_BUILTIN(f_type_alpha2) { Particle_TypeAlpha2(I(args, 0), F(args, 1), F(args, 2)); }
GRAPHICS_BUILTIN(f_type_alpha3) { Particle_TypeAlpha3(I(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
GRAPHICS_BUILTIN(f_type_blend) { Particle_TypeBlend(I(args, 0), B(args, 1)); }

// -1 is the same "no layer" value that LayerArg returns, so this system is created without one.
// The second argument, true, matches what part_system_create_layer uses when its optional argument
// is left out.
GRAPHICS_BUILTIN(f_system_create) { SetReal(result, Particle_SystemCreate(-1, true)); }
GRAPHICS_BUILTIN(f_system_destroy) { Particle_SystemDestroy(I(args, 0)); }
GRAPHICS_BUILTIN(f_system_exists) { SetReal(result, Particle_SystemExists(I(args, 0)) ? 1 : 0); }
GRAPHICS_BUILTIN(f_system_clear) { Particle_SystemClear(I(args, 0)); }
GRAPHICS_BUILTIN(f_system_draw_order) { Particle_SystemDrawOrder(I(args, 0), B(args, 1)); }
GRAPHICS_BUILTIN(f_system_depth) { Particle_SystemDepth(I(args, 0), F(args, 1)); }
GRAPHICS_BUILTIN(f_system_position) { Particle_SystemPosition(I(args, 0), F(args, 1), F(args, 2)); }
GRAPHICS_BUILTIN(f_system_automatic_update) { Particle_SystemAutoUpdate(I(args, 0), B(args, 1)); }
GRAPHICS_BUILTIN(f_system_automatic_draw) { Particle_SystemAutoDraw(I(args, 0), B(args, 1)); }
// Updating and drawing go to the ParticleSystem_ functions, while the settings above use the
// Particle_System ones.
GRAPHICS_BUILTIN(f_system_update) { ParticleSystem_Update(I(args, 0)); }
GRAPHICS_BUILTIN(f_system_drawit) { ParticleSystem_Draw(I(args, 0)); }
// The layer of the target room that args[i] names (a string) or numbers: its id, -1 none.
int32_t LayerArg(RValue* args, int i)
{
    const ParticleLayerServices& layers = Particle_LayerServices();
    // The lookup is a function pointer that may not be set. Without it no layer can be found:
    // part_system_create_layer then returns -1 and part_system_layer changes nothing.
    if (layers.find_layer == nullptr) return -1;
    // One lookup serves both forms, and the unused half gets a neutral value. The string "Sparks"
    // becomes find_layer("Sparks", -1), and the number 7 becomes find_layer(nullptr, 7).
    if (args[i].Kind() == VALUE_STRING) return layers.find_layer(KXGetString(args, i), -1);
    return layers.find_layer(nullptr, I(args, i));
}
GRAPHICS_BUILTIN(f_system_create_layer)
{
    // The table allows one or two arguments, so each is tested against argc before it is read.
    const int32_t layer = argc >= 1 ? LayerArg(args, 0) : -1;
    // An unknown layer gives -1 and no system is created, so scripts should check the result
    // before using it as an id. When the second argument is missing, true is passed.
    SetReal(result, layer == -1 ? -1 : Particle_SystemCreate(layer, argc >= 2 ? B(args, 1) : true));
}
GRAPHICS_BUILTIN(f_system_get_layer) { SetReal(result, Particle_SystemGetLayer(I(args, 0))); }
GRAPHICS_BUILTIN(f_system_layer)
{
    const int32_t layer = LayerArg(args, 1);
    // An unknown layer leaves the system where it was instead of passing -1 on.
    if (layer != -1) Particle_SystemSetLayer(I(args, 0), layer);
    // The result is -1 whether or not the system was moved, so it says nothing about success;
    // part_system_get_layer can be used to check.
    SetReal(result, -1);
}

GRAPHICS_BUILTIN(f_particles_create) { Particle_Create(I(args, 0), F(args, 1), F(args, 2), I(args, 3), I(args, 4)); }
// The colour sits at index 4, before the final integer, which moves from index 4 in
// part_particles_create to index 5 here. Copying the indexes from one function to the other would
// mix up the two values.
GRAPHICS_BUILTIN(f_particles_create_colour)
{
    Particle_CreateColour(I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4), I(args, 5));
}
GRAPHICS_BUILTIN(f_particles_clear) { Particle_ParticlesClear(I(args, 0)); }
GRAPHICS_BUILTIN(f_particles_count) { SetReal(result, Particle_ParticlesCount(I(args, 0))); }

// Emitters are addressed through their system: creation takes the system id and returns the
// emitter id, and the calls on a single emitter take both, system first.
GRAPHICS_BUILTIN(f_emitter_create) { SetReal(result, Particle_EmitterCreate(I(args, 0))); }
GRAPHICS_BUILTIN(f_emitter_destroy) { Particle_EmitterDestroy(I(args, 0), I(args, 1)); }
GRAPHICS_BUILTIN(f_emitter_destroy_all) { Particle_EmitterDestroyAll(I(args, 0)); }
GRAPHICS_BUILTIN(f_emitter_exists) { SetReal(result, Particle_EmitterExists(I(args, 0), I(args, 1)) ? 1 : 0); }
GRAPHICS_BUILTIN(f_emitter_clear) { Particle_EmitterClear(I(args, 0), I(args, 1)); }
// Arguments 2 to 5 are passed as floats and 6 and 7 as integers, the longest argument list in this
// file with eight values.
GRAPHICS_BUILTIN(f_emitter_region)
{
    Particle_EmitterRegion(I(args, 0), I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                           I(args, 7));
}
// Burst and stream take the same four integers in the same order, so a script can change from one
// to the other by name alone.
GRAPHICS_BUILTIN(f_emitter_burst) { Particle_EmitterBurst(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }
GRAPHICS_BUILTIN(f_emitter_stream) { Particle_EmitterStream(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }

// The leading true selects below; the above variant passes false and is otherwise identical.
// Neither takes a system id, unlike the part_ calls that create particles.
GRAPHICS_BUILTIN(f_effect_create_below) { Effect_Create(true, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4)); }
GRAPHICS_BUILTIN(f_effect_create_above)
{
    Effect_Create(false, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4));
}
GRAPHICS_BUILTIN(f_effect_clear) { Effect_Clear(); }

// The number after each handler is how many arguments it reads, its highest index plus one:
// f_type_orientation reads up to index 5, so its entry says 6. Change both together. Colour names
// are listed in both spellings with the same handler, so a new one needs two rows. The names
// without a digit, part_type_color, part_type_colour and part_type_alpha, are aliases of the
// three-value forms and need four arguments with the id.
const GraphicsBuiltin kTypeAndSystem[] = {
    {"part_type_create", f_type_create, 0, 0},
    {"part_type_destroy", f_type_destroy, 1, 0},
    {"part_type_exists", f_type_exists, 1, 0},
    {"part_type_clear", f_type_clear, 1, 0},
    {"part_type_shape", f_type_shape, 2, 0},
    {"part_type_sprite", f_type_sprite, 5, 0},
    {"part_type_size", f_type_size, 5, 0},
    {"part_type_scale", f_type_scale, 3, 0},
    {"part_type_life", f_type_life, 3, 0},
    {"part_type_step", f_type_step, 3, 0},
    {"part_type_death", f_type_death, 3, 0},
    {"part_type_speed", f_type_speed, 5, 0},
    {"part_type_direction", f_type_direction, 5, 0},
    {"part_type_orientation", f_type_orientation, 6, 0},
    {"part_type_gravity", f_type_gravity, 3, 0},
    {"part_type_color_mix", f_type_colour_mix, 3, 0},
    {"part_type_color_rgb", f_type_colour_rgb, 7, 0},
    {"part_type_color_hsv", f_type_colour_hsv, 7, 0},
    {"part_type_color1", f_type_colour1, 2, 0},
    {"part_type_color2", f_type_colour2, 3, 0},
    {"part_type_color3", f_type_colour3, 4, 0},
    {"part_type_color", f_type_colour3, 4, 0},
    {"part_type_colour_mix", f_type_colour_mix, 3, 0},
    {"part_type_colour_rgb", f_type_colour_rgb, 7, 0},
    {"part_type_colour_hsv", f_type_colour_hsv, 7, 0},
    {"part_type_colour1", f_type_colour1, 2, 0},
    {"part_type_colour2", f_type_colour2, 3, 0},
    {"part_type_colour3", f_type_colour3, 4, 0},
    {"part_type_colour", f_type_colour3, 4, 0},
    {"part_type_alpha1", f_type_alpha1, 2, 0},
    {"part_type_alpha2", f_type_alpha2, 3, 0},
    {"part_type_alpha3", f_type_alpha3, 4, 0},
    {"part_type_alpha", f_type_alpha3, 4, 0},
    {"part_type_blend", f_type_blend, 2, 0},
    {"part_system_create", f_system_create, 0, 0},
    {"part_system_destroy", f_system_destroy, 1, 0},
    {"part_system_exists", f_system_exists, 1, 0},
    {"part_system_clear", f_system_clear, 1, 0},
    {"part_system_draw_order", f_system_draw_order, 2, 0},
    {"part_system_depth", f_system_depth, 2, 0},
    {"part_system_position", f_system_position, 3, 0},
    {"part_system_automatic_update", f_system_automatic_update, 2, 0},
    {"part_system_automatic_draw", f_system_automatic_draw, 2, 0},
    {"part_system_update", f_system_update, 1, 0},
    {"part_system_drawit", f_system_drawit, 1, 0},
};

// Kept in a table of its own so that it can be registered conditionally. BuiltinArgs(1, 2) matches
// the argc tests in f_system_create_layer, where the second argument is optional.
const GraphicsBuiltin kLayerOnly[] = {
    {"part_system_create_layer", f_system_create_layer, BuiltinArgs(1, 2), 0},
    {"part_system_get_layer", f_system_get_layer, 1, 0},
    {"part_system_layer", f_system_layer, 2, 0},
};

// Argument counts follow the same rule as in kTypeAndSystem, and the coloured create call again
// appears in both spellings.
const GraphicsBuiltin kParticlesAndEffects[] = {
    {"part_particles_create", f_particles_create, 5, 0},
    {"part_particles_create_color", f_particles_create_colour, 6, 0},
    {"part_particles_create_colour", f_particles_create_colour, 6, 0},
    {"part_particles_clear", f_particles_clear, 1, 0},
    {"part_particles_count", f_particles_count, 1, 0},
    {"part_emitter_create", f_emitter_create, 1, 0},
    {"part_emitter_destroy", f_emitter_destroy, 2, 0},
    {"part_emitter_destroy_all", f_emitter_destroy_all, 1, 0},
    {"part_emitter_exists", f_emitter_exists, 2, 0},
    {"part_emitter_clear", f_emitter_clear, 2, 0},
    {"part_emitter_region", f_emitter_region, 8, 0},
    {"part_emitter_burst", f_emitter_burst, 4, 0},
    {"part_emitter_stream", f_emitter_stream, 4, 0},
    {"effect_create_below", f_effect_create_below, 5, 0},
    {"effect_create_above", f_effect_create_above, 5, 0},
    {"effect_clear", f_effect_clear, 0, 0},
};

}  // namespace

// The flag decides only whether the three layer names exist. part_system_create is registered
// either way, so systems without a layer can be made in both generations.
void Particle_RegisterFunctions(bool second_generation)
{
    GraphicsFamily_Register(kTypeAndSystem, GraphicsTableSize(kTypeAndSystem));
    if (second_generation) GraphicsFamily_Register(kLayerOnly, GraphicsTableSize(kLayerOnly));
    GraphicsFamily_Register(kParticlesAndEffects, GraphicsTableSize(kParticlesAndEffects));
}
