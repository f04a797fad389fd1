/*
 * Lets scripts name particle types and emitters by small slot numbers, and translates those
 * numbers into the particle system's own handles. The handles live in g_actions, which the
 * built-ins below share. The system is made on first need, and type slots and emitter slots are
 * filled when they are below zero. action_partsyst_create is what marks the slots empty, so it has
 * to run before new types or emitters are made. Emitters must then exist before a burst or stream,
 * while a type is made by its first use.
 */
#include "draw/builtins/actions_particle.h"

#include "core/errors/error.h"
#include "draw/builtins/builtins_family.h"
#include "draw/particles/effects.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

constexpr int kSlots = 16;

// The system starts at -1, meaning none, but the slots start at 0, which the "< 0" tests take as
// filled. Until action_partsyst_create writes -1 into them, Type hands back handle 0 and creates
// nothing.
struct ActionParticles {
    int32_t system = -1;
    int32_t types[kSlots] = {};
    int32_t emitters[kSlots] = {};
};
ActionParticles g_actions;

using namespace builtin_args;

bool InRange(int32_t slot) { return slot >= 0 && slot < kSlots; }

int32_t System()
{
    // Asking whether the system exists, rather than testing for -1, also replaces a handle whose
    // system has gone since the last call.
    if (!Particle_SystemExists(g_actions.system)) g_actions.system = Particle_SystemCreate(-1, true);
    return g_actions.system;
}

// The type in a slot, made on first use; -1 for a slot outside the table.
int32_t Type(int32_t slot)
{
    // Called for its side effect: the system comes into being even when the slot turns out to be
    // out of range.
    System();
    if (!InRange(slot)) return -1;
    if (g_actions.types[slot] < 0) g_actions.types[slot] = Particle_TypeCreate();
    return g_actions.types[slot];
}

// The type in a slot as it stands (-1 when empty).
int32_t TypeAsItStands(int32_t slot) { return InRange(slot) ? g_actions.types[slot] : -1; }

GRAPHICS_BUILTIN(f_partsyst_create)
{
    // An existing system is reused, so it has to be cleared before it takes the new depth. Setting
    // the slots to -1 makes the next use of a slot create a fresh type or emitter.
    const int32_t ps = System();
    Particle_SystemClear(ps);
    Particle_SystemDepth(ps, F(args, 0));
    for (int k = 0; k < kSlots; ++k) g_actions.types[k] = g_actions.emitters[k] = -1;
}

GRAPHICS_BUILTIN(f_partsyst_destroy)
{
    // Does nothing without a system, and does not create one just to destroy it. The slots keep
    // their contents.
    if (g_actions.system < 0) return;
    Particle_SystemDestroy(g_actions.system);
    g_actions.system = -1;
}

GRAPHICS_BUILTIN(f_partsyst_clear)
{
    if (g_actions.system >= 0) Particle_ParticlesClear(g_actions.system);
}

GRAPHICS_BUILTIN(f_parttype_create_old)
{
    const int32_t t = Type(I(args, 0));
    Particle_TypeShape(t, I(args, 1));
    Particle_TypeSize(t, F(args, 2), F(args, 3), 0, 0);
    Particle_TypeColour2(t, uint32_t(I(args, 4)), uint32_t(I(args, 5)));
}

GRAPHICS_BUILTIN(f_parttype_create)
{
    // Sprite comes after shape, and the fifth argument is the size change that
    // action_parttype_create_old fixes at 0.
    const int32_t t = Type(I(args, 0));
    Particle_TypeShape(t, I(args, 1));
    Particle_TypeSprite(t, I(args, 2), true, false, false);
    Particle_TypeSize(t, F(args, 3), F(args, 4), F(args, 5), 0);
}

GRAPHICS_BUILTIN(f_parttype_colour)
{
    const int32_t t = Type(I(args, 0));
    if (I(args, 1) != 0)
        Particle_TypeColour2(t, uint32_t(I(args, 2)), uint32_t(I(args, 3)));
    else
        Particle_TypeColourMix(t, uint32_t(I(args, 2)), uint32_t(I(args, 3)));
    Particle_TypeAlpha2(t, F(args, 4), F(args, 5));
}

GRAPHICS_BUILTIN(f_parttype_life) { Particle_TypeLife(Type(I(args, 0)), I(args, 1), I(args, 2)); }

GRAPHICS_BUILTIN(f_parttype_speed)
{
    const int32_t t = Type(I(args, 0));
    // The last argument is negated on its way to the speed increment, so 0.25 is passed as -0.25
    // and a positive value slows the particles down.
    Particle_TypeSpeed(t, F(args, 1), F(args, 2), -F(args, 5), 0);
    Particle_TypeDirection(t, F(args, 3), F(args, 4), 0, 0);
}

GRAPHICS_BUILTIN(f_parttype_gravity) { Particle_TypeGravity(Type(I(args, 0)), F(args, 1), F(args, 2)); }

GRAPHICS_BUILTIN(f_parttype_secondary)
{
    const int32_t t = Type(I(args, 0));
    // The main type is created if its slot is empty, but the two secondary slots are read as they
    // stand, so an empty one passes -1. The script gives slot then count, while these calls take
    // count then type.
    Particle_TypeStep(t, I(args, 2), TypeAsItStands(I(args, 1)));
    Particle_TypeDeath(t, I(args, 4), TypeAsItStands(I(args, 3)));
}

GRAPHICS_BUILTIN(f_partemit_create)
{
    const int32_t ps = System(), slot = I(args, 0);
    if (!InRange(slot)) return;
    // A filled slot keeps its emitter and just gets the new region, so repeating the action moves
    // the emitter.
    if (g_actions.emitters[slot] < 0) g_actions.emitters[slot] = Particle_EmitterCreate(ps);
    Particle_EmitterRegion(ps, g_actions.emitters[slot], F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 1), 0);
}

GRAPHICS_BUILTIN(f_partemit_destroy)
{
    const int32_t ps = System(), slot = I(args, 0);
    if (InRange(slot) && g_actions.emitters[slot] >= 0) Particle_EmitterDestroy(ps, g_actions.emitters[slot]);
}

// The emitter of a slot, or the runtime error when the slot is empty.
bool ActionEmitter(int32_t slot, int32_t* emitter)
{
    // Makes sure g_actions.system holds a live system, because burst and stream read that field
    // directly after this returns true.
    System();
    if (!InRange(slot) || g_actions.emitters[slot] < 0) {
        Error_ReportRuntime("The particle emitter must first be created.", false);
        return false;
    }
    *emitter = g_actions.emitters[slot];
    return true;
}

GRAPHICS_BUILTIN(f_partemit_burst)
{
    int32_t em = -1;
    if (ActionEmitter(I(args, 0), &em)) Particle_EmitterBurst(g_actions.system, em, Type(I(args, 1)), I(args, 2));
}

GRAPHICS_BUILTIN(f_partemit_stream)
{
    int32_t em = -1;
    if (ActionEmitter(I(args, 0), &em)) Particle_EmitterStream(g_actions.system, em, Type(I(args, 1)), I(args, 2));
}

GRAPHICS_BUILTIN(f_effect)
{
    float x = F(args, 1), y = F(args, 2);
    // The comma keeps both additions under the one condition. With relative set, an instance at
    // (100, 200) and arguments (10, 5) give an effect at (110, 205).
    if (Run_State().argument_relative && self != nullptr) x += self->x, y += self->y;
    Effect_Create(KXGetBool(args, 5), I(args, 0), x, y, I(args, 3), uint32_t(I(args, 4)));
}

const GraphicsBuiltin kParticleActions[] = {
    {"action_partsyst_create", f_partsyst_create, 1, 0},
    {"action_partsyst_destroy", f_partsyst_destroy, 0, 0},
    {"action_partsyst_clear", f_partsyst_clear, 0, 0},
    {"action_parttype_create_old", f_parttype_create_old, 6, 0},
    {"action_parttype_create", f_parttype_create, 6, 0},
    {"action_parttype_color", f_parttype_colour, 6, 0},
    {"action_parttype_colour", f_parttype_colour, 6, 0},
    {"action_parttype_life", f_parttype_life, 3, 0},
    {"action_parttype_speed", f_parttype_speed, 6, 0},
    {"action_parttype_gravity", f_parttype_gravity, 3, 0},
    {"action_parttype_secondary", f_parttype_secondary, 5, 0},
    {"action_partemit_create", f_partemit_create, 6, 0},
    {"action_partemit_destroy", f_partemit_destroy, 1, 0},
    {"action_partemit_burst", f_partemit_burst, 3, 0},
    {"action_partemit_stream", f_partemit_stream, 3, 0},
    {"action_effect", f_effect, 6, 0},
};

}  // namespace

void ParticleActions_Install()
{
    // Forgets the old handles without destroying what they refer to, and puts the slots back to 0
    // rather than -1.
    g_actions = ActionParticles{};
    for (const GraphicsBuiltin& row : kParticleActions) Builtin_RegisterOrReplace(row.name, row.routine, row.argc, row.flag);
}

int32_t ParticleActions_System() { return g_actions.system; }
int32_t ParticleActions_TypeSlot(int slot) { return InRange(slot) ? g_actions.types[slot] : -1; }
int32_t ParticleActions_EmitterSlot(int slot) { return InRange(slot) ? g_actions.emitters[slot] : -1; }
