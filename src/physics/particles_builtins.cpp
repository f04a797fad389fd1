// The physics_particle_* built-ins: find the room's world (else the report
// under the name each one uses), fetch and convert the arguments, call the
// world's particle routine, set the result.
#include "physics/particles_builtins.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_tables.h"
#include "draw/sprites/sprite.h"
#include "physics/input_checks.h"
#include "physics/world.h"

namespace {

// The world, or null after the report "<name>() The current room ...".
// With a result, that result is -1 first.
CPhysicsWorld* World(const char* report_name, RValue* result = nullptr)
{
    // Written before the world is looked up, so handlers that stop early can simply return and
    // leave -1 behind.
    if (result != nullptr) RValue_SetReal(result, -1.0);
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        const std::string text =
            std::string(report_name) + "() The current room does not have a physics world representation";
        Error_ReportRuntime(text.c_str(), false);
    }
    return w;
}

// Reports an unknown handle itself, so callers only have to skip their write when they get null.
Buffer_Base* BufferOrReport(int32_t handle)
{
    Buffer_Base* b = Buffer_Get(handle);
    if (b == nullptr) Error_ReportRuntime("Illegal Buffer Index", false);
    return b;
}

// Gives the handlers one signature, so that their addresses fit the table at the end. The two
// instance parameters have no name because no handler uses them; the casts to void in the bodies
// do the same for the other unused ones.
#define PARTICLE_BUILTIN(fn) void fn(RValue* result, CInstance*, CInstance*, int argc, RValue* args)

PARTICLE_BUILTIN(F_Create)
{
    (void)argc;
    // The arguments are converted inside the call, so only once a world was found. C++ leaves the
    // order of these conversions open, so none may depend on another.
    if (CPhysicsWorld* w = World("physics_particle_create", result))
        RValue_SetReal(result, w->CreateParticle(KXGetUint32(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2),
                                          KXGetFloat(args, 3), KXGetFloat(args, 4), KXGetInt32(args, 5),
                                          KXGetFloat(args, 6), KXGetInt32(args, 7)));
}

PARTICLE_BUILTIN(F_Delete)
{
    (void)result, (void)argc;
    // World gets no result here, so the script's result value is left untouched, as in the other
    // handlers that return nothing.
    if (CPhysicsWorld* w = World("physics_particle_delete")) w->DestroyParticle(KXGetInt32(args, 0));
}

PARTICLE_BUILTIN(F_DeleteCircle)
{
    (void)result, (void)argc;
    // Position and radius go on in script units; nothing is scaled in this handler, unlike
    // F_SetRadius, which stores into the particle system directly.
    if (CPhysicsWorld* w = World("physics_particle_delete_region_circle"))
        w->DeleteParticlesInCircle(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2));
}

PARTICLE_BUILTIN(F_DeleteBox)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* w = World("physics_particle_delete_region_box"))
        w->DeleteParticlesInBox(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3));
}

PARTICLE_BUILTIN(F_DeletePoly)
{
    (void)result, (void)argc;
    CPhysicsWorld* w = World("physics_particle_delete_region_poly");
    // The list is looked up only with a world present, so a call reports at most one of the two
    // errors.
    if (w == nullptr) return;
    CDS_List* list = DS_List_Get(KXGetInt32(args, 0));
    if (list == nullptr) {
        Error_ReportRuntime("Data structure with index does not exist.", false);
        return;
    }
    // The list is flat, x and y in turn. An empty one ends the call without a report.
    const int32_t size = list->Size();
    if (size < 1) return;
    // Only the first 8 points count; the rest is not read.
    b2Vec2 points[b2_maxPolygonVertices];
    // Halving drops a value without a partner: 7 values give 3 points. 20 values would give 10 and
    // are cut to 8.
    const int32_t n = std::min(size / 2, int32_t(b2_maxPolygonVertices));
    // Each list element is read as if it were an argument array of length one, hence the index 0.
    for (int32_t k = 0; k < n; ++k)
        points[k] = b2Vec2(KXGetFloat(list->GetElement(2 * k), 0), KXGetFloat(list->GetElement(2 * k + 1), 0));
    w->DeleteParticlesInPolygon(points, n);
}

PARTICLE_BUILTIN(F_SetFlags)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* w = World("physics_particle_set_flags"))
        w->SetParticleFlags(KXGetInt32(args, 0), KXGetUint32(args, 1));
}

PARTICLE_BUILTIN(F_SetCategoryFlags)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* w = World("physics_particle_set_category_flags"))
        w->SetParticleCategoryFlags(KXGetInt32(args, 0), KXGetUint32(args, 1));
}

PARTICLE_BUILTIN(F_SetGroupFlags)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* w = World("physics_particle_set_group_flags"))
        w->SetParticleGroupFlags(KXGetInt32(args, 0), KXGetUint32(args, 1));
}

PARTICLE_BUILTIN(F_GetGroupFlags)
{
    (void)argc;
    // The -1 set by World stays only without a world; otherwise the world's answer replaces it,
    // whether or not the group exists.
    if (CPhysicsWorld* w = World("physics_particle_get_group_flags", result))
        RValue_SetReal(result, w->GetParticleGroupFlags(KXGetInt32(args, 0)));
}

PARTICLE_BUILTIN(F_Draw)
{
    (void)result, (void)argc;
    // The reported name differs from the registered physics_particle_draw, and F_DrawExt uses the
    // same one, so the message does not tell the two apart.
    CPhysicsWorld* w = World("physics_particles_draw");
    const int32_t sprite = KXGetInt32(args, 2);
    // A sprite that does not exist draws nothing, and no report is made here. The sprite argument
    // was converted before the world was checked.
    if (w != nullptr && Sprite_Exists(sprite))
        w->DrawParticles(KXGetUint32(args, 0), KXGetInt32(args, 1), sprite, KXGetInt32(args, 3));
}

PARTICLE_BUILTIN(F_DrawExt)
{
    (void)result, (void)argc;
    CPhysicsWorld* w = World("physics_particles_draw");
    const int32_t sprite = KXGetInt32(args, 2);
    // The seventh argument is an angle in degrees and is passed on in radians: 90 becomes about
    // 1.571.
    if (w != nullptr && Sprite_Exists(sprite))
        w->DrawParticlesExt(KXGetUint32(args, 0), KXGetInt32(args, 1), sprite, KXGetInt32(args, 3),
                            KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetFloat(args, 6) * kPhysicsPi / 180.0f,
                            KXGetInt32(args, 7), KXGetFloat(args, 8));
}

PARTICLE_BUILTIN(F_Count)
{
    (void)args, (void)argc;
    // Particles marked for deletion are still counted until the next compaction takes them out of
    // the arrays.
    if (CPhysicsWorld* w = World("physics_particle_count", result)) RValue_SetReal(result, w->particles.Count());
}

PARTICLE_BUILTIN(F_GetData)
{
    (void)argc;
    CPhysicsWorld* w = World("physics_particle_data", result);
    if (w == nullptr) return;
    // Writes all particles, as a half-open range from 0 to the count. The data goes into the
    // buffer; the script's result stays at -1.
    if (Buffer_Base* b = BufferOrReport(KXGetInt32(args, 0)))
        w->WriteParticleData(b, KXGetUint32(args, 1), 0, w->particles.Count());
}

// Registered with two arguments; the data flags are read only when passed.
PARTICLE_BUILTIN(F_GetDataParticle)
{
    CPhysicsWorld* w = World("physics_particle_get_data_particle", result);
    // With fewer than two arguments there is no buffer to write to, so the call ends quietly with
    // -1.
    if (w == nullptr || argc < 2) return;
    const int32_t index = KXGetInt32(args, 0);
    // Without the third argument the data flags are 0.
    const uint32_t data_flags = argc >= 3 ? KXGetUint32(args, 2) : 0;
    // One particle is the range index to index + 1, so 5 asks for 5..6 with the end excluded.
    if (Buffer_Base* b = BufferOrReport(KXGetInt32(args, 1))) w->WriteParticleData(b, data_flags, index, index + 1);
}

PARTICLE_BUILTIN(F_GroupBegin)
{
    (void)result, (void)argc;
    // The handlers from here to F_GroupEnd keep nothing themselves: the definition being built
    // lives in the world between the calls.
    if (CPhysicsWorld* w = World("physics_particle_group_begin"))
        w->BeginParticleGroup(KXGetUint32(args, 0), KXGetUint32(args, 1), KXGetFloat(args, 2), KXGetFloat(args, 3),
                              KXGetFloat(args, 4), KXGetFloat(args, 5), KXGetFloat(args, 6), KXGetFloat(args, 7),
                              KXGetInt32(args, 8), KXGetFloat(args, 9), KXGetFloat(args, 10), KXGetInt32(args, 11));
}

PARTICLE_BUILTIN(F_GroupCircle)
{
    (void)result, (void)argc;
    // The table gives this name two arguments, of which the first is read. The box and add-point
    // handlers likewise read two of three, and the polygon handler reads none.
    if (CPhysicsWorld* w = World("physics_particle_group_circle")) w->SetParticleGroupCircle(KXGetFloat(args, 0));
}

PARTICLE_BUILTIN(F_GroupBox)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* w = World("physics_particle_group_box"))
        w->SetParticleGroupBox(KXGetFloat(args, 0), KXGetFloat(args, 1));
}

PARTICLE_BUILTIN(F_GroupPolygon)
{
    (void)result, (void)argc, (void)args;
    if (CPhysicsWorld* w = World("physics_particle_group_polygon")) w->SetParticleGroupPolygon();
}

PARTICLE_BUILTIN(F_GroupAddPoint)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* w = World("physics_particle_group_add_point"))
        w->AddParticleGroupPoint(KXGetFloat(args, 0), KXGetFloat(args, 1));
}

PARTICLE_BUILTIN(F_GroupEnd)
{
    (void)argc, (void)args;
    // Hands back the number the world returns for the finished group; -1 from World remains when
    // there is no world.
    if (CPhysicsWorld* w = World("physics_particle_group_end", result)) RValue_SetReal(result, w->EndParticleGroup());
}

PARTICLE_BUILTIN(F_GroupJoin)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* w = World("physics_particle_group_join"))
        w->JoinParticleGroups(KXGetInt32(args, 0), KXGetInt32(args, 1));
}

PARTICLE_BUILTIN(F_GroupDelete)
{
    (void)result, (void)argc;
    if (CPhysicsWorld* w = World("physics_particle_group_delete")) w->DeleteParticleGroup(KXGetInt32(args, 0));
}

PARTICLE_BUILTIN(F_GroupCount)
{
    (void)argc;
    if (CPhysicsWorld* w = World("physics_particle_group_count", result)) {
        const ParticleGroup* g = w->ParticleGroupAt(KXGetInt32(args, 0));
        // A missing group counts as 0, so -1 tells the script that the world itself is missing.
        RValue_SetReal(result, g != nullptr ? g->Count() : 0);
    }
}

PARTICLE_BUILTIN(F_GroupGetData)
{
    (void)argc;
    CPhysicsWorld* w = World("physics_particle_group_get_data", result);
    if (w == nullptr) return;
    const ParticleGroup* g = w->ParticleGroupAt(KXGetInt32(args, 0));
    // The buffer is looked up even when the group is missing, so a bad handle is reported either
    // way; a missing group is passed over silently.
    Buffer_Base* b = BufferOrReport(KXGetInt32(args, 1));
    // A group's particles have contiguous indices, so its first and end describe them fully as a
    // range.
    if (g != nullptr && b != nullptr) w->WriteParticleData(b, KXGetUint32(args, 2), g->first, g->end);
}

// A group value in script units: 0 for an empty or out-of-range slot.
enum class GroupValue { kMass, kInertia, kCentreX, kCentreY, kVelX, kVelY, kAngVel, kX, kY, kAngle };

double ReadGroup(const CPhysicsWorld& w, const ParticleGroup& g, GroupValue which)
{
    // The scale turns script units into metres, so its inverse turns them back: at 0.1 metres a
    // unit, 2.5 metres read as 25.
    const float inverse = 1.0f / w.scale;
    // Goes over the group's particles twice on each read, even for the position and angle, which
    // do not need it. An empty group gives zeros.
    const ParticleGroupMass m = w.particles.GroupMass(g);
    switch (which) {
    // Mass and inertia stay in physics units; only lengths, velocities and angles are converted.
    case GroupValue::kMass: return m.mass;
    case GroupValue::kInertia: return m.inertia;
    case GroupValue::kCentreX: return m.centre.x * inverse;
    case GroupValue::kCentreY: return m.centre.y * inverse;
    case GroupValue::kVelX: return m.velocity.x * inverse;
    case GroupValue::kVelY: return m.velocity.y * inverse;
    // From radians to degrees, per second: 3.1416 becomes about 180.
    case GroupValue::kAngVel: return m.angular_velocity * 180.0f / kPhysicsPi;
    // The group's stored position, not its centre of mass. It follows a rigid group's motion,
    // while for other groups it stays at the place of creation.
    case GroupValue::kX: return g.position.x * inverse;
    case GroupValue::kY: return g.position.y * inverse;
    case GroupValue::kAngle: return g.angle * 180.0f / kPhysicsPi;
    }
    // No listed value gets here; it gives the function a return on each path.
    return 0.0;
}

// Makes one plain function per value, so the choice needs no run-time argument and each instance
// fits the table's handler type.
template <GroupValue Which>
void GroupGetter(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Indexed by the enum's number, so the names must stay in the order of GroupValue: kVelX is 4
    // and takes the fifth name. A new value needs its name at the same place.
    constexpr const char* kNames[] = {
        "physics_particle_group_get_mass",    "physics_particle_group_get_inertia",
        "physics_particle_group_get_centre_x", "physics_particle_group_get_centre_y",
        "physics_particle_group_get_vel_x",   "physics_particle_group_get_vel_y",
        "physics_particle_group_get_ang_vel", "physics_particle_group_get_x",
        "physics_particle_group_get_y",       "physics_particle_group_get_angle"};
    CPhysicsWorld* w = World(kNames[int(Which)], result);
    if (w == nullptr) return;
    const ParticleGroup* g = w->ParticleGroupAt(KXGetInt32(args, 0));
    // A missing group reads as 0, just as in F_GroupCount.
    RValue_SetReal(result, g != nullptr ? ReadGroup(*w, *g, Which) : 0.0);
}

// System settings: the getter's report name, the value in script units, and
// the setter with its check.
PARTICLE_BUILTIN(F_GetMaxCount)
{
    (void)argc, (void)args;
    // Returned as stored, so 0 or a negative number means that no limit but kParticleLimit
    // applies. This report name and those of the next four getters leave out the "get_" of the
    // registered ones.
    if (CPhysicsWorld* w = World("physics_particle_max_count", result)) RValue_SetReal(result, w->particles.max_count);
}
PARTICLE_BUILTIN(F_GetRadius)
{
    (void)argc, (void)args;
    // Undoes the scaling of F_SetRadius: at scale 0.1 a radius of 5 is stored as 0.5 and read back
    // as 5.
    if (CPhysicsWorld* w = World("physics_particle_radius", result))
        RValue_SetReal(result, w->particles.radius * (1.0f / w->scale));
}
PARTICLE_BUILTIN(F_GetDensity)
{
    (void)argc, (void)args;
    if (CPhysicsWorld* w = World("physics_particle_density", result)) RValue_SetReal(result, w->particles.density);
}
PARTICLE_BUILTIN(F_GetDamping)
{
    (void)argc, (void)args;
    // Gives the stored value, not the one in effect: 1.5 reads back as 1.5 although the solver
    // clamps it to 1.
    if (CPhysicsWorld* w = World("physics_particle_damping", result)) RValue_SetReal(result, w->particles.damping);
}
PARTICLE_BUILTIN(F_GetGravityScale)
{
    (void)argc, (void)args;
    if (CPhysicsWorld* w = World("physics_particle_gravity_scale", result)) RValue_SetReal(result, w->particles.gravity_scale);
}

PARTICLE_BUILTIN(F_SetMaxCount)
{
    (void)result, (void)argc;
    // Takes any integer, since zero and below mean no own limit. A maximum below the present count
    // removes nothing; it only makes Create return -1.
    if (CPhysicsWorld* w = World("physics_particle_set_max_count")) w->particles.max_count = KXGetInt32(args, 0);
}
// The radius and density divide: zero, negative and non-finite ones are refused.
PARTICLE_BUILTIN(F_SetRadius)
{
    (void)result, (void)argc;
    CPhysicsWorld* w = World("physics_particle_set_radius");
    if (w == nullptr) return;
    // Scaled before the test, so a product that overflows to infinity or shrinks to zero is
    // refused as well.
    const float r = KXGetFloat(args, 0) * w->scale;
    // Negated so that NaN fails too. After a refusal the old radius stays; a new one takes effect
    // in the next sub-step, where FindContacts divides by the diameter.
    if (!(r > 0.0f && std::isfinite(r))) Physics_Refuse("particle radius is positive and finite");
    else w->particles.radius = r;
}
PARTICLE_BUILTIN(F_SetDensity)
{
    (void)result, (void)argc;
    CPhysicsWorld* w = World("physics_particle_set_density");
    if (w == nullptr) return;
    const float d = KXGetFloat(args, 0);
    // The density goes into MassPerParticle and from there into group mass and inertia. The
    // pressure and damping between particles do not read it.
    if (!(d > 0.0f && std::isfinite(d))) Physics_Refuse("particle density is positive and finite");
    else w->particles.density = d;
}
PARTICLE_BUILTIN(F_SetDamping)
{
    (void)result, (void)argc;
    CPhysicsWorld* w = World("physics_particle_set_damping");
    const float d = KXGetFloat(args, 0);
    // Only finiteness is asked for; SolvePressureAndDamping clamps the value to 0..1 when it uses
    // it.
    if (w != nullptr && Physics_CheckFinite({d}, "particle damping is finite")) w->particles.damping = d;
}
PARTICLE_BUILTIN(F_SetGravityScale)
{
    (void)result, (void)argc;
    CPhysicsWorld* w = World("physics_particle_set_gravity_scale");
    const float g = KXGetFloat(args, 0);
    // Step multiplies the world's gravity by this, so 0 turns it off for particles and a negative
    // value reverses it.
    if (w != nullptr && Physics_CheckFinite({g}, "particle gravity scale is finite")) w->particles.gravity_scale = g;
}

}  // namespace

// Each row holds the script name, the registered argument count and the handler. The array's size
// comes from kParticleBuiltinCount, which must change along with the rows: one row too many does
// not compile, while one too few leaves a zeroed entry at the end without any error.
const ParticleBuiltin kParticleBuiltins[kParticleBuiltinCount] = {
    {"physics_particle_create", 8, F_Create},
    {"physics_particle_delete", 1, F_Delete},
    {"physics_particle_delete_region_circle", 3, F_DeleteCircle},
    {"physics_particle_delete_region_box", 4, F_DeleteBox},
    {"physics_particle_delete_region_poly", 1, F_DeletePoly},
    {"physics_particle_set_flags", 2, F_SetFlags},
    {"physics_particle_set_category_flags", 2, F_SetCategoryFlags},
    {"physics_particle_draw", 4, F_Draw},
    {"physics_particle_draw_ext", 9, F_DrawExt},
    {"physics_particle_count", 0, F_Count},
    {"physics_particle_get_data", 2, F_GetData},
    {"physics_particle_get_data_particle", 2, F_GetDataParticle},
    {"physics_particle_group_begin", 12, F_GroupBegin},
    {"physics_particle_group_circle", 2, F_GroupCircle},
    {"physics_particle_group_box", 3, F_GroupBox},
    {"physics_particle_group_polygon", 1, F_GroupPolygon},
    {"physics_particle_group_add_point", 3, F_GroupAddPoint},
    {"physics_particle_group_end", 0, F_GroupEnd},
    {"physics_particle_group_join", 2, F_GroupJoin},
    {"physics_particle_group_delete", 1, F_GroupDelete},
    {"physics_particle_group_count", 1, F_GroupCount},
    {"physics_particle_group_get_data", 3, F_GroupGetData},
    {"physics_particle_group_get_mass", 1, GroupGetter<GroupValue::kMass>},
    {"physics_particle_group_get_inertia", 1, GroupGetter<GroupValue::kInertia>},
    {"physics_particle_group_get_centre_x", 1, GroupGetter<GroupValue::kCentreX>},
    {"physics_particle_group_get_centre_y", 1, GroupGetter<GroupValue::kCentreY>},
    {"physics_particle_group_get_vel_x", 1, GroupGetter<GroupValue::kVelX>},
    {"physics_particle_group_get_vel_y", 1, GroupGetter<GroupValue::kVelY>},
    {"physics_particle_group_get_ang_vel", 1, GroupGetter<GroupValue::kAngVel>},
    {"physics_particle_group_get_x", 1, GroupGetter<GroupValue::kX>},
    {"physics_particle_group_get_y", 1, GroupGetter<GroupValue::kY>},
    {"physics_particle_group_get_angle", 1, GroupGetter<GroupValue::kAngle>},
    {"physics_particle_set_group_flags", 2, F_SetGroupFlags},
    {"physics_particle_get_group_flags", 1, F_GetGroupFlags},
    {"physics_particle_get_max_count", 0, F_GetMaxCount},
    {"physics_particle_get_radius", 0, F_GetRadius},
    {"physics_particle_get_density", 0, F_GetDensity},
    {"physics_particle_get_damping", 0, F_GetDamping},
    {"physics_particle_get_gravity_scale", 0, F_GetGravityScale},
    {"physics_particle_set_max_count", 1, F_SetMaxCount},
    {"physics_particle_set_radius", 1, F_SetRadius},
    {"physics_particle_set_density", 1, F_SetDensity},
    {"physics_particle_set_damping", 1, F_SetDamping},
    {"physics_particle_set_gravity_scale", 1, F_SetGravityScale},
};
