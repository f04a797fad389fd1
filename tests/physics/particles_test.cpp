// Particles and particle groups as scripts see them: the group slot table,
// the pending group shape, creation, deletion and joins with their index
// bookkeeping, particle data in buffers, the refusals and the reports
// without a world.
#include <cstring>
#include <set>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_tables.h"
#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

// Joined to the right of a built-in's name, it gives the exact text reported when the room has no
// world. It is a std::string so that adding it to a const char* concatenates.
const std::string kNoWorld = "() The current room does not have a physics world representation";

// Every test gets a room with one object and a world at scale 0.1, with empty buffer and data
// structure tables. The helpers go through the script built-ins, so they test argument order and
// unit conversion as well as the particle system.
class ParticlesTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        // The base set-up installs the physics hooks and registers the built-ins, so it has to run
        // before World() and Call() are used.
        PhysicsTest::SetUp();
        Buffer_ResetTable();
        DS_Reset();
        ASSERT_TRUE(Load({Obj("thing")}));
        // World() creates a world only when the room has none. The arguments are the update speed
        // and gravity (0, 10).
        w = &World(60, 0, 10);  // scale 0.1: one pixel is 0.1 m
        // Cleared last, so that anything reported during set-up does not count in tests that
        // compare the whole error list.
        g_errors.clear();
    }
    void TearDown() override
    {
        // Buffers and lists that a test leaves behind are dropped here, which is why the tests do
        // not free all of theirs.
        Buffer_ResetTable();
        DS_Reset();
        PhysicsTest::TearDown();
    }

    // A circle group of radius r pixels at (x, y) with a category; the slot.
    int32_t Group(double x, double y, double r, int32_t category, uint32_t group_flags = 0, double xv = 0,
                  double yv = 0, double angular = 0)
    {
        // Argument order: particle flags, group flags, x, y, angle, x and y velocity, angular
        // velocity, colour, alpha, strength, category. Positions and velocities are in pixels,
        // angles in degrees.
        Call("physics_particle_group_begin", {0, double(group_flags), x, y, 0, xv, yv, angular, 0xffffff, 1, 1,
                                              double(category)});
        Call("physics_particle_group_circle", {r, 0});
        // The end call builds the group from the pending definition and shape, so it must follow
        // both calls above. It gives the slot, or -1 when the group is refused.
        return int32_t(Call("physics_particle_group_end", {}).val);
    }
    // Creates a particle at rest through the script call and returns its index, or -1 when it is
    // refused. The index holds only until a step compacts the arrays after a deletion.
    int32_t Particle(double x, double y, int32_t category = 0, uint32_t flags = 0)
    {
        return int32_t(Call("physics_particle_create", {double(flags), x, y, 0, 0, 0xffffff, 1, double(category)}).val);
    }
    // Gives 0 for a slot without a group, so a test can use it to see whether a slot is empty.
    int32_t GroupCount(int32_t slot) { return int32_t(Call("physics_particle_group_count", {double(slot)}).val); }

    // Borrowed: the room owns the world. A test that deletes the world has to fetch this pointer
    // again before using it.
    CPhysicsWorld* w = nullptr;
};

TEST_F(ParticlesTest, GroupEndsTakeTheFirstFreeSlotAndGrowTheTable)
{
    // Half a metre is 5 pixels here, small enough for a circle of 10 pixels to be filled. The
    // radius must be set before the groups are made, since it decides the grid spacing.
    w->particles.radius = 0.5f;
    EXPECT_EQ(Group(0, 0, 10, 1), 0);
    EXPECT_EQ(Group(100, 0, 10, 2), 1);
    EXPECT_EQ(Group(200, 0, 10, 3), 2);
    EXPECT_EQ(w->group_table.size(), 3u);
    // No step runs between this and the next group, so the slot has to be free at once. The next
    // group then takes slot 1 instead of growing the table to reach slot 3.
    Call("physics_particle_group_delete", {1});
    EXPECT_EQ(GroupCount(1), 0);
    EXPECT_EQ(Group(300, 0, 10, 4), 1);
    EXPECT_EQ(w->group_table.size(), 3u);

    // A fresh world grows 0, 1, 3, 6, 10, 16.
    delete Room().physics_world;
    // Without the null, World() would see a world in place and return the deleted one.
    Room().physics_world = nullptr;
    w = &World(60, 0, 10);
    w->particles.radius = 0.5f;
    std::vector<size_t> sizes;
    // Eleven groups fill slots 0 to 10, and the last one forces the growth from 10 to 16. The
    // sizes fit (n + 1) * 3 / 2 rounded down: 6 gives 21 / 2 = 10, and 10 gives 33 / 2 = 16.
    for (int k = 0; k < 11; ++k) {
        EXPECT_EQ(Group(0, 0, 10, 1), k);
        // Only changes of size are recorded, so the list shows the growth steps and not one entry
        // per group.
        if (sizes.empty() || sizes.back() != w->group_table.size()) sizes.push_back(w->group_table.size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 3, 6, 10, 16}));
}

TEST_F(ParticlesTest, PendingShapeFollowsTheShapeCalls)
{
    Call("physics_particle_group_box", {0, 10, 0});  // 0 counts as 1 pixel
    const b2PolygonShape& box = w->pending_group.shape.polygon;
    ASSERT_EQ(w->pending_group.shape.kind, ParticleShape::kPolygon);
    ASSERT_EQ(box.m_count, 4);
    // Vertex 2 is the corner with both coordinates positive, so it reads as the half extents: 1
    // pixel is 0.1 m and 10 pixels are 1 m. The script arguments are thus half sizes.
    EXPECT_FLOAT_EQ(box.m_vertices[2].x, 0.1f);
    EXPECT_FLOAT_EQ(box.m_vertices[2].y, 1.0f);

    // The sign of the radius is dropped: -20 pixels becomes 2 m.
    Call("physics_particle_group_circle", {-20, 0});
    ASSERT_EQ(w->pending_group.shape.kind, ParticleShape::kCircle);
    EXPECT_FLOAT_EQ(w->pending_group.shape.circle.m_radius, 2.0f);
    // A point is taken only while the pending shape is a polygon. After a circle it changes
    // nothing and reports nothing.
    Call("physics_particle_group_add_point", {5, 5, 0});
    EXPECT_EQ(w->pending_group.shape.kind, ParticleShape::kCircle);

    Call("physics_particle_group_polygon", {0});
    // The ninth point, (8, 64), is dropped without a report because a polygon holds eight. The
    // last one kept is k = 7, whose y is 49 pixels or 4.9 m.
    for (int k = 0; k < 9; ++k) Call("physics_particle_group_add_point", {double(k), double(k * k), 0});
    const b2PolygonShape& poly = w->pending_group.shape.polygon;
    EXPECT_EQ(poly.m_count, 8);
    EXPECT_FLOAT_EQ(poly.m_vertices[7].y, 4.9f);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(ParticlesTest, BeginSetsThePendingDefinitionInWorldUnits)
{
    // Each argument has a value of its own where it matters, so that two swapped arguments would
    // show up in the checks below.
    Call("physics_particle_group_begin", {3, 2, 10, 20, 90, 30, 40, 180, 255, 0.5, 2, 7});
    const ParticleGroupDef& d = w->pending_group;
    EXPECT_EQ(d.flags, 3u);
    EXPECT_EQ(d.group_flags, 2u);
    EXPECT_FLOAT_EQ(d.position.x, 1.0f);
    EXPECT_FLOAT_EQ(d.position.y, 2.0f);
    // The angle changes sign on its way in: 90 degrees is stored as -pi/2 radians. The angular
    // velocity below keeps its sign, 180 degrees becoming +pi.
    EXPECT_FLOAT_EQ(d.angle, -kPhysicsPi / 2);
    EXPECT_FLOAT_EQ(d.linear_velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(d.angular_velocity, kPhysicsPi);
    EXPECT_EQ(d.colour.r, 255);
    // Alpha is scaled to a byte and cut, not rounded: 0.5 * 255 = 127.5 gives 127.
    EXPECT_EQ(d.colour.a, 127);
    EXPECT_FLOAT_EQ(d.strength, 2.0f);
    EXPECT_EQ(d.user_data, 7);
    EXPECT_EQ(d.shape.kind, ParticleShape::kNone);  // begin leaves the shape
}

TEST_F(ParticlesTest, CreatedParticleKeepsItsColourBytesAndCategory)
{
    // Script colours carry red in the lowest byte, so 255 is pure red. The result is the index of
    // the new particle, here 0 and then 1.
    EXPECT_EQ(Call("physics_particle_create", {5, 10, 20, 30, 40, 255, 0.5, 9}).val, 0);
    EXPECT_EQ(Call("physics_particle_create", {0, 0, 0, 0, 0, 0x00ff00, 2.0, 0}).val, 1);
    const ParticleSystem& ps = w->particles;
    EXPECT_EQ(ps.colour[0].r, 255);
    EXPECT_EQ(ps.colour[0].g, 0);
    EXPECT_EQ(ps.colour[0].b, 0);
    EXPECT_EQ(ps.colour[0].a, 127);
    EXPECT_EQ(ps.colour[1].g, 255);
    // An alpha of 2.0 would scale to 510, which does not fit a byte, so it stops at 255 instead of
    // wrapping.
    EXPECT_EQ(ps.colour[1].a, 255);  // kept within a byte
    EXPECT_EQ(ps.flags[0], 5u);
    EXPECT_EQ(ps.user_data[0], 9);
    EXPECT_FLOAT_EQ(ps.position[0].x, 1.0f);
    EXPECT_FLOAT_EQ(ps.velocity[0].y, 4.0f);
    EXPECT_EQ(Call("physics_particle_count", {}).val, 2);
}

// Little-endian bytes of the fields a data flag set selects, in table order.
std::vector<uint8_t> Expected(const ParticleSystem& ps, float scale, uint32_t data_flags, int32_t first, int32_t end)
{
    std::vector<uint8_t> out;
    // Copies four bytes in the order the machine holds them, which is little-endian only on a
    // little-endian machine. Every field passed in must be four bytes wide.
    auto put = [&](const void* p) { out.insert(out.end(), (const uint8_t*)p, (const uint8_t*)p + 4); };
    for (int32_t i = first; i < end; ++i) {
        const size_t k = size_t(i);
        // Multiplies by the reciprocal instead of dividing by the scale: the result is compared
        // byte for byte, and the two forms can differ in the last bit.
        const float px = ps.position[k].x * (1.0f / scale), py = ps.position[k].y * (1.0f / scale);
        const float vx = ps.velocity[k].x * (1.0f / scale), vy = ps.velocity[k].y * (1.0f / scale);
        const ParticleColour& c = ps.colour[k];
        // Red and blue trade places against the script colour. For 0x123456 with alpha 0.25, red
        // is 0x56, blue is 0x12 and alpha is 63, which gives 0x3f563412.
        const uint32_t argb = uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        // Bits select fields, and the fields of one particle stay together. With all five bits set
        // a particle takes 4 + 8 + 8 + 4 + 4 = 28 bytes.
        if (data_flags & 1) put(&ps.flags[k]);
        if (data_flags & 2) put(&px), put(&py);
        if (data_flags & 4) put(&vx), put(&vy);
        if (data_flags & 8) put(&argb);
        if (data_flags & 16) put(&ps.user_data[k]);
    }
    return out;
}

TEST_F(ParticlesTest, DataBytesFollowTheLayoutForEveryFlagCombination)
{
    w->particles.radius = 0.5f;
    // One loose particle before the group and one after it keep the group's range from starting at
    // 0 or ending at the count, so a wrong offset shows.
    Call("physics_particle_create", {7, 10, 20, 30, -40, 0x123456, 0.25, -3});
    Call("physics_particle_group_begin", {1, 0, 50, 60, 0, 5, 6, 0, 0xabcdef, 1, 1, 4});
    Call("physics_particle_group_box", {10, 5, 0});
    const int32_t slot = int32_t(Call("physics_particle_group_end", {}).val);
    // The top flag bit does not fit a signed 32-bit integer, so this checks that the flags pass
    // through the script's double unsigned.
    Call("physics_particle_create", {0x80000000u, -10, -20, 0, 0, 0xff, 0, 8});
    const ParticleGroup* g = w->ParticleGroupAt(slot);
    ASSERT_NE(g, nullptr);
    // With at least two members the group covers index 2, so the single particle read below lies
    // inside a group and not only among loose ones.
    ASSERT_GT(g->Count(), 1);
    const int32_t count = w->particles.Count();

    struct Range {
        const char* how;
        int32_t first, end;
    };
    const Range ranges[] = {{"all", 0, count}, {"one", 2, 3}, {"group", g->first, g->end}};
    for (uint32_t flags = 0; flags < 32; ++flags) {
        for (const Range& r : ranges) {
            // Four bytes are too few for nearly all of the combinations, so the writes have to
            // grow the buffer.
            const int handle = Buffer_Create(4, BUFFER_GROW, 1);
            Buffer_Base* b = Buffer_Get(handle);
            // An odd start that is not zero shows that writing begins at the buffer's position,
            // without alignment, and that the position is put back to 3 afterwards.
            b->Seek(0, 3);
            if (r.how == std::string("all")) Call("physics_particle_get_data", {double(handle), double(flags)});
            else if (r.how == std::string("one"))
                Call("physics_particle_get_data_particle", {2, double(handle), double(flags)});
            else Call("physics_particle_group_get_data", {double(slot), double(handle), double(flags)});
            const std::vector<uint8_t> want = Expected(w->particles, w->scale, flags, r.first, r.end);
            EXPECT_EQ(b->position, 3) << r.how << " flags " << flags;
            // This has to stop the test on failure, because the next check reads that many bytes
            // straight from the buffer's memory.
            ASSERT_GE(b->size, 3 + int32_t(want.size()));
            EXPECT_EQ(std::vector<uint8_t>(b->data + 3, b->data + 3 + want.size()), want)
                << r.how << " flags " << flags;
            Buffer_Free(handle);
        }
    }
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(ParticlesTest, GetDataWritesSixFloatsForThreePositionsAndKeepsThePosition)
{
    for (int k = 0; k < 3; ++k) Particle(10 * k, 5);
    const int handle = Buffer_Create(64, BUFFER_FIXED, 1);
    Buffer_Base* b = Buffer_Get(handle);
    b->Seek(0, 8);
    Call("physics_particle_get_data", {double(handle), 2});
    EXPECT_EQ(b->position, 8);
    float values[7];
    // Seven floats are read although six are expected. The seventh covers bytes 32 to 35, still
    // inside the 64, and must stay zero to show that nothing was written past the data.
    std::memcpy(values, b->data + 8, sizeof values);
    const float want[7] = {0, 5, 10, 5, 20, 5, 0};
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(values[k], want[k], 1e-4) << k;

    // A fixed buffer takes what fits; the position still goes back.
    const int small = Buffer_Create(10, BUFFER_FIXED, 1);
    // From position 2 of 10 there is room for 8 bytes, exactly one x and y pair. The other two
    // particles are left out.
    Buffer_Get(small)->Seek(0, 2);
    Call("physics_particle_get_data", {double(small), 2});
    EXPECT_EQ(Buffer_Get(small)->position, 2);
    float first[2];
    std::memcpy(first, Buffer_Get(small)->data + 2, sizeof first);
    EXPECT_FLOAT_EQ(first[1], 5);
}

TEST_F(ParticlesTest, DataRangesOutsideTheParticlesWriteNothing)
{
    Particle(0, 0);
    const int handle = Buffer_Create(16, BUFFER_GROW, 1);
    // With one particle only index 0 exists, so 1 is the first value past the end. Such an index
    // is ignored without a report, unlike a missing buffer.
    for (double index : {-1.0, 1.0, 5.0}) Call("physics_particle_get_data_particle", {index, double(handle), 31});
    // With only the two registered arguments there are no data flags to write.
    Call("physics_particle_get_data_particle", {0, double(handle)});
    Call("physics_particle_group_get_data", {0, double(handle), 31});  // no such group
    const Buffer_Base* b = Buffer_Get(handle);
    EXPECT_EQ(b->size, 16);
    EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(b->position, 0);
    EXPECT_TRUE(g_errors.empty());
    // A buffer that does not exist is an error: each of the three calls returns -1 and adds one
    // report.
    EXPECT_EQ(Call("physics_particle_get_data", {99, 1}).val, -1);
    EXPECT_EQ(Call("physics_particle_group_get_data", {0, 99, 1}).val, -1);
    EXPECT_EQ(Call("physics_particle_get_data_particle", {0, 99, 1}).val, -1);
    EXPECT_EQ(g_errors, std::vector<std::string>(3, "Illegal Buffer Index"));
}

TEST_F(ParticlesTest, JoinKeepsEveryParticleOnceInOneRange)
{
    w->particles.radius = 0.5f;
    const int32_t a = Group(0, 0, 20, 1);
    // This loose particle lies between the ranges of the first two groups. Joining them into one
    // range forces it to move out of the way.
    Particle(500, 500, 2);
    const int32_t b = Group(200, 0, 30, 3);
    const int32_t c = Group(400, 0, 15, 4);
    const int32_t na = GroupCount(a), nb = GroupCount(b), nc = GroupCount(c);
    const int32_t total = w->particles.Count();
    // The later group joins the earlier one, then an earlier one joins a later one.
    Call("physics_particle_group_join", {double(a), double(b)});
    EXPECT_EQ(GroupCount(a), na + nb);
    EXPECT_EQ(GroupCount(b), 0);
    Call("physics_particle_group_join", {double(c), double(a)});
    EXPECT_EQ(GroupCount(c), na + nb + nc);
    EXPECT_EQ(GroupCount(a), 0);
    EXPECT_EQ(w->particles.Count(), total);

    const ParticleGroup* g = w->ParticleGroupAt(c);
    std::multiset<int32_t> inside, outside;
    // Sorts every particle by whether it lies in the joined range. Order within a range may
    // change, so multisets of categories are compared, which still catch a lost or doubled
    // particle.
    for (int32_t i = 0; i < total; ++i)
        (i >= g->first && i < g->end ? inside : outside).insert(w->particles.user_data[size_t(i)]);
    EXPECT_EQ(outside, (std::multiset<int32_t>{2}));
    EXPECT_EQ(int32_t(inside.count(1)), na);
    EXPECT_EQ(int32_t(inside.count(3)), nb);
    EXPECT_EQ(int32_t(inside.count(4)), nc);
    // Emptied slots are reused.
    EXPECT_EQ(Group(0, 0, 10, 5), 0);
    EXPECT_EQ(Group(0, 0, 10, 5), 1);
}

TEST_F(ParticlesTest, DeletionCompactsAtTheNextStepWithRangesShifted)
{
    w->particles.radius = 0.5f;
    // Without gravity the groups stay near where they were made, so the region used later still
    // covers the first group.
    w->world->SetGravity(b2Vec2(0, 0));
    const int32_t a = Group(0, 0, 20, 1);
    const int32_t b = Group(200, 0, 20, 2);
    const int32_t c = Group(400, 0, 20, 3);
    // All three groups have the same radius and so the same count n, which is what the range
    // arithmetic below relies on.
    const int32_t n = GroupCount(a);
    const int32_t total = w->particles.Count();
    ASSERT_GT(n, 2);
    Call("physics_particle_delete", {double(w->ParticleGroupAt(a)->first)});
    // Deletion only marks the particles for the next step. One particle of the first group and all
    // n of the second are marked, hence total - 1 - n after the step.
    Call("physics_particle_group_delete", {double(b)});
    // New flags do not bring a deleted particle back.
    Call("physics_particle_set_flags", {double(w->ParticleGroupAt(a)->first), 0});
    Call("physics_particle_set_category_flags", {2, 0});
    EXPECT_EQ(GroupCount(b), 0);  // the slot empties at once
    EXPECT_EQ(Call("physics_particle_count", {}).val, total);  // the particles go at the step
    EXPECT_EQ(GroupCount(a), n);
    Step();
    EXPECT_EQ(Call("physics_particle_count", {}).val, total - 1 - n);
    EXPECT_EQ(GroupCount(a), n - 1);
    const ParticleGroup* g = w->ParticleGroupAt(c);
    // The first group shrank to n - 1 and the second left nothing, so the third starts at n - 1
    // and ends n later, at 2n - 1.
    EXPECT_EQ(g->first, n - 1);
    EXPECT_EQ(g->end, 2 * n - 1);
    for (int32_t i = g->first; i < g->end; ++i) EXPECT_EQ(w->particles.user_data[size_t(i)], 3);
    EXPECT_EQ(w->particles.groups.size(), 2u);  // the deleted group is gone

    // A group emptied by a region leaves its slot at the step.
    Call("physics_particle_delete_region_circle", {0, 0, 50});
    EXPECT_EQ(GroupCount(a), n - 1);
    Step();
    EXPECT_EQ(w->ParticleGroupAt(a), nullptr);
    EXPECT_EQ(w->particles.groups.size(), 1u);
    EXPECT_EQ(Group(0, 0, 10, 5), a);
}

TEST_F(ParticlesTest, RegionDeletionsTakeTheParticlesInside)
{
    // Neighbours are 1 m apart and a particle is 0.4 m across, so no contact pushes them and they
    // stay on their grid points through the steps.
    w->particles.radius = 0.2f;  // no two particles touch
    w->world->SetGravity(b2Vec2(0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) Particle(10 * x, 10 * y);
    // Builds a script list and returns its id as the real a built-in expects. The lists live until
    // TearDown resets the tables.
    auto list = [](std::vector<double> values) {
        const DsIndex id = DS_List_CreateNew();
        for (double v : values) {
            const RValue r = RValue_MakeReal(v);
            DS_List_Get(id)->Add(&r);
        }
        return double(id);
    };
    struct Case {
        const char* name;
        std::vector<double> args;
        int32_t removed;
    };
    // The cases run in order on one grid, so each must hit points still there. The circle takes
    // the 3 x 3 block around (50, 50), as 14.1 is under 15. The box takes half sizes: x 0 and 10,
    // y 0 to 20. The last triangle takes 4 + 3 + 2 + 1 points, including those on its slanted
    // edge, and its odd seventh value is ignored.
    const Case cases[] = {
        {"physics_particle_delete_region_circle", {50, 50, 15}, 9},
        {"physics_particle_delete_region_box", {0, 0, 15, 25}, 6},
        // Five values make two points: no polygon.
        {"physics_particle_delete_region_poly", {list({-5, -5, 95, -5, -5})}, 0},
        {"physics_particle_delete_region_poly", {list({})}, 0},
        // Only the first eight points count: the ninth would take nearly all.
        {"physics_particle_delete_region_poly",
         {list({25, 75, 35, 75, 45, 75, 45, 85, 45, 95, 35, 95, 25, 95, 25, 85, -100, -100})}, 4},
        {"physics_particle_delete_region_poly", {list({-5, 35, 35, 35, -5, 75, 1})}, 10},
    };
    int32_t count = 100;
    for (const Case& c : cases) {
        Call(c.name, c.args);
        // The deletion shows in the count only after a step.
        Step();
        EXPECT_EQ(Call("physics_particle_count", {}).val, count - c.removed) << c.name << " " << c.args.size();
        count -= c.removed;
    }
    // An empty list is passed over silently, while a list with too few points is reported.
    EXPECT_EQ(g_errors.size(), 1u);  // the two-point polygon
    g_errors.clear();
    Call("physics_particle_delete_region_poly", {77});
    EXPECT_EQ(g_errors, std::vector<std::string>{"Data structure with index does not exist."});
}

TEST_F(ParticlesTest, FlagsAndSettingsReadBackAndIgnoreWhatIsNotThere)
{
    Particle(0, 0, 1);
    Particle(0, 0, 2);
    Particle(0, 0, 2);
    // The category's flags are replaced, not added to, and the particle of category 1 keeps its 0.
    Call("physics_particle_set_category_flags", {2, 9});
    EXPECT_EQ(w->particles.flags, (std::vector<uint32_t>{0, 9, 9}));
    // Category 0 stands for every particle, whatever its own category.
    Call("physics_particle_set_category_flags", {0, 4});
    EXPECT_EQ(w->particles.flags, (std::vector<uint32_t>{4, 4, 4}));
    Call("physics_particle_set_flags", {1, 16});
    // Indices 3 and -1 lie just outside the three particles and are ignored without a report.
    Call("physics_particle_set_flags", {3, 16});
    Call("physics_particle_set_flags", {-1, 16});
    EXPECT_EQ(w->particles.flags, (std::vector<uint32_t>{4, 16, 4}));

    w->particles.radius = 0.5f;
    const int32_t g = Group(0, 0, 10, 1, 2);
    EXPECT_EQ(Call("physics_particle_get_group_flags", {double(g)}).val, 2);
    Call("physics_particle_set_group_flags", {double(g), 5});
    // Slot 7 holds no group: setting does nothing, and the getters below read 0 for it.
    Call("physics_particle_set_group_flags", {7, 5});
    EXPECT_EQ(Call("physics_particle_get_group_flags", {double(g)}).val, 5);
    EXPECT_EQ(Call("physics_particle_get_group_flags", {7}).val, 0);
    EXPECT_EQ(Call("physics_particle_group_get_mass", {7}).val, 0);
    EXPECT_EQ(Call("physics_particle_group_get_x", {-1}).val, 0);

    struct Setting {
        const char* set;
        const char* get;
        double value;
    };
    const Setting settings[] = {
        {"physics_particle_set_max_count", "physics_particle_get_max_count", 500},
        {"physics_particle_set_radius", "physics_particle_get_radius", 4},
        {"physics_particle_set_density", "physics_particle_get_density", 2.5},
        {"physics_particle_set_damping", "physics_particle_get_damping", 0.5},
        {"physics_particle_set_gravity_scale", "physics_particle_get_gravity_scale", -2},
    };
    for (const Setting& s : settings) {
        Call(s.set, {s.value});
        // The values are stored as floats and the radius is also scaled to metres and back, so
        // they return nearly but not exactly equal.
        EXPECT_NEAR(Call(s.get, {}).val, s.value, 1e-5) << s.get;
    }
    EXPECT_FLOAT_EQ(w->particles.radius, 0.4f);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(ParticlesTest, UnusableValuesAreRefusedWithAReport)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
    };
    // The fetch turns non-finite reals into 0; a huge one still narrows to
    // an infinite float.
    const double huge = 1e300;
    // A refused built-in with a result returns -1. One without a result leaves the -12345 that
    // Call() put there, so that number shows the result was not touched.
    const Case cases[] = {
        {"physics_particle_create", {0, huge, 0, 0, 0, 0, 1, 0}, -1},
        {"physics_particle_create", {0, 0, 0, huge, 0, 0, 1, 0}, -1},
        {"physics_particle_group_end", {}, -1},  // no shape yet
        {"physics_particle_set_radius", {0}, -12345},
        {"physics_particle_set_radius", {huge}, -12345},
        {"physics_particle_set_density", {-1}, -12345},
        {"physics_particle_set_damping", {huge}, -12345},
        {"physics_particle_group_circle", {huge, 0}, -12345},
        {"physics_particle_delete_region_circle", {0, 0, huge}, -12345},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        EXPECT_EQ(Call(c.name, c.args).val, c.result) << c.name;
        EXPECT_EQ(g_errors.size(), 1u) << c.name;
    }
    // A refused value must leave no trace: no particle was added, and radius and density still
    // have their initial 1.
    EXPECT_EQ(w->particles.Count(), 0);
    EXPECT_FLOAT_EQ(w->particles.radius, 1.0f);
    EXPECT_FLOAT_EQ(w->particles.density, 1.0f);

    // A polygon that keeps fewer than three points makes no group.
    Call("physics_particle_group_polygon", {0});
    // The three points lie on one line, so the middle one is no corner and two remain.
    for (double x : {0.0, 10.0, 20.0}) Call("physics_particle_group_add_point", {x, x, 0});
    g_errors.clear();
    EXPECT_EQ(Call("physics_particle_group_end", {}).val, -1);
    EXPECT_EQ(g_errors.size(), 1u);
    // The refusal comes before a slot is taken, so even the table has not grown.
    EXPECT_TRUE(w->group_table.empty());
    EXPECT_TRUE(w->particles.groups.empty());
}

TEST_F(ParticlesTest, MaximumCountStopsCreationAndCutsGroups)
{
    w->particles.radius = 0.5f;
    Call("physics_particle_set_max_count", {3});
    EXPECT_EQ(Particle(0, 0), 0);
    const int32_t g = Group(0, 0, 50, 1);
    // Loose particles count towards the maximum too: 3 less the one already there leaves 2 for the
    // group.
    EXPECT_EQ(GroupCount(g), 2);
    EXPECT_EQ(Particle(0, 0), -1);
    // A maximum of 0 means no maximum, so creation goes on at index 3.
    Call("physics_particle_set_max_count", {0});
    EXPECT_EQ(Particle(0, 0), 3);
}

// Past kParticleLimit, whatever the maximum count says, a particle is
// refused with a report and a group takes what fits.
TEST_F(ParticlesTest, TheParticleLimitHoldsWithoutAMaximumCount)
{
    const std::string report = "particle count is at most " + std::to_string(kParticleLimit) + " ";
    for (int32_t i = 0; i < kParticleLimit; ++i) w->particles.Create(0, b2Vec2(0, 0), b2Vec2(0, 0), {}, 0);
    g_errors.clear();
    EXPECT_EQ(Particle(0, 0), -1);
    EXPECT_EQ(g_errors, std::vector<std::string>{report});
    // Destroy only marks the particle; the step that follows removes it and opens one place below
    // the limit.
    w->particles.Destroy(0);
    Step();
    g_errors.clear();
    const int32_t g = Group(0, 0, 50, 1);
    EXPECT_EQ(GroupCount(g), 1);
    EXPECT_EQ(w->particles.Count(), kParticleLimit);
    // The group loses many particles to the limit but makes a single report.
    EXPECT_EQ(g_errors, std::vector<std::string>{report});
}

// The world's gravity at its bound times a particle gravity scale of 1e29
// is finite, and drives particles past float and on to NaN: the world keeps
// stepping them (their cells have no int otherwise).
TEST_F(ParticlesTest, ParticlesDrivenPastFloatKeepStepping)
{
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Particle(100 + i, 100), i);
    // The two factors multiply to 1e38, still under the largest float of about 3.4e38, so neither
    // value is refused on its own.
    Call("physics_world_gravity", {1e9, 1e9});
    Call("physics_particle_set_gravity_scale", {1e29});
    Step(300);
    EXPECT_EQ(w->particles.Count(), 3);
    // Shows that 300 steps really reached NaN. Without this check the test could pass without
    // meeting the case it is about.
    EXPECT_TRUE(std::isnan(w->particles.position[0].x));
    EXPECT_EQ(Call("physics_particle_count", {}).val, 3);
}

// Particles piled on one point are each tested against a bounded number of
// neighbours: the pairs a sub-step keeps grow with the count, not its square.
TEST_F(ParticlesTest, APileOnOnePointKeepsNeighbourPairsBounded)
{
    constexpr int32_t n = 4096;
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(Particle(100, 100), i);
    Step();
    // Guards the upper bound below, which would also hold if no contacts were found at all.
    // Testing every pair would give 4096 * 4095 / 2, over 8 million.
    EXPECT_GT(w->particles.ContactCount(), 0);
    EXPECT_LE(w->particles.ContactCount(), n * kParticleNeighbourScan);
}

TEST_F(ParticlesTest, GroupFillsItsShapeOnTheStrideGridWithItsMotion)
{
    w->particles.radius = 0.5f;  // stride 0.75 m
    // A 3 m x 1.5 m box turned a quarter turn, moving and spinning.
    Call("physics_particle_group_begin", {0, 0, 100, 200, 90, 10, 0, 90, 0, 1, 1, 6});
    Call("physics_particle_group_box", {15, 7.5, 0});
    const int32_t slot = int32_t(Call("physics_particle_group_end", {}).val);
    const ParticleGroup* g = w->ParticleGroupAt(slot);
    ASSERT_NE(g, nullptr);
    // At a stride of 0.75 m the long side has points at -1.5, -0.75, 0, 0.75 and 1.5, and the
    // short side at -0.75, 0 and 0.75. Points on the edge count.
    EXPECT_EQ(g->Count(), 5 * 3);  // x in -1.5 .. 1.5, y in -0.75 .. 0.75
    const ParticleSystem& ps = w->particles;
    for (int32_t i = g->first; i < g->end; ++i) {
        const b2Vec2 r = ps.position[size_t(i)] - b2Vec2(10, 20);
        // Turned: the long side runs along y.
        EXPECT_LE(std::fabs(r.x), 0.75f + 1e-4f);
        EXPECT_LE(std::fabs(r.y), 1.5f + 1e-4f);
        // Taking off the group's own 1 m/s leaves the part due to the spin. At 90 degrees a
        // second, or pi/2, that is (-pi/2 * r.y, pi/2 * r.x).
        const b2Vec2 v = ps.velocity[size_t(i)] - b2Vec2(1, 0);
        EXPECT_NEAR(v.x, -kPhysicsPi / 2 * r.y, 1e-4);
        EXPECT_NEAR(v.y, kPhysicsPi / 2 * r.x, 1e-4);
        EXPECT_EQ(ps.user_data[size_t(i)], 6);
    }
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {double(slot)}).val, 100, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {double(slot)}).val, 200, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_x", {double(slot)}).val, 10, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {double(slot)}).val, 90, 1e-2);
    // The angle is stored as -pi/2, and the getter turns it into degrees without changing the sign
    // back.
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {double(slot)}).val, -90, 1e-3);
    // Each particle weighs density times stride squared, 1 * 0.75 * 0.75 = 0.5625, so fifteen make
    // 8.4375.
    EXPECT_NEAR(Call("physics_particle_group_get_mass", {double(slot)}).val, 15 * 0.75 * 0.75, 1e-4);
    EXPECT_GT(Call("physics_particle_group_get_inertia", {double(slot)}).val, 0);
}

TEST_F(ParticlesTest, EveryParticleBuiltinReportsAMissingWorldUnderItsName)
{
    delete Room().physics_world;
    // From here w points at freed memory and must not be used. The null is what the built-ins see
    // as no world, and it keeps the room from deleting the world twice.
    Room().physics_world = nullptr;
    // The name in the report is kept apart from the name called because they differ for some, such
    // as both draw calls and the getters of the settings.
    struct Case {
        const char* name;
        const char* report;
        bool has_result;
    };
    const Case cases[] = {
        {"physics_particle_create", "physics_particle_create", true},
        {"physics_particle_delete", "physics_particle_delete", false},
        {"physics_particle_delete_region_circle", "physics_particle_delete_region_circle", false},
        {"physics_particle_delete_region_box", "physics_particle_delete_region_box", false},
        {"physics_particle_delete_region_poly", "physics_particle_delete_region_poly", false},
        {"physics_particle_set_flags", "physics_particle_set_flags", false},
        {"physics_particle_set_category_flags", "physics_particle_set_category_flags", false},
        {"physics_particle_draw", "physics_particles_draw", false},
        {"physics_particle_draw_ext", "physics_particles_draw", false},
        {"physics_particle_count", "physics_particle_count", true},
        {"physics_particle_get_data", "physics_particle_data", true},
        {"physics_particle_get_data_particle", "physics_particle_get_data_particle", true},
        {"physics_particle_group_begin", "physics_particle_group_begin", false},
        {"physics_particle_group_circle", "physics_particle_group_circle", false},
        {"physics_particle_group_box", "physics_particle_group_box", false},
        {"physics_particle_group_polygon", "physics_particle_group_polygon", false},
        {"physics_particle_group_add_point", "physics_particle_group_add_point", false},
        {"physics_particle_group_end", "physics_particle_group_end", true},
        {"physics_particle_group_join", "physics_particle_group_join", false},
        {"physics_particle_group_delete", "physics_particle_group_delete", false},
        {"physics_particle_group_count", "physics_particle_group_count", true},
        {"physics_particle_group_get_data", "physics_particle_group_get_data", true},
        {"physics_particle_group_get_mass", "physics_particle_group_get_mass", true},
        {"physics_particle_group_get_inertia", "physics_particle_group_get_inertia", true},
        {"physics_particle_group_get_centre_x", "physics_particle_group_get_centre_x", true},
        {"physics_particle_group_get_centre_y", "physics_particle_group_get_centre_y", true},
        {"physics_particle_group_get_vel_x", "physics_particle_group_get_vel_x", true},
        {"physics_particle_group_get_vel_y", "physics_particle_group_get_vel_y", true},
        {"physics_particle_group_get_ang_vel", "physics_particle_group_get_ang_vel", true},
        {"physics_particle_group_get_x", "physics_particle_group_get_x", true},
        {"physics_particle_group_get_y", "physics_particle_group_get_y", true},
        {"physics_particle_group_get_angle", "physics_particle_group_get_angle", true},
        {"physics_particle_set_group_flags", "physics_particle_set_group_flags", false},
        {"physics_particle_get_group_flags", "physics_particle_get_group_flags", true},
        {"physics_particle_get_max_count", "physics_particle_max_count", true},
        {"physics_particle_get_radius", "physics_particle_radius", true},
        {"physics_particle_get_density", "physics_particle_density", true},
        {"physics_particle_get_damping", "physics_particle_damping", true},
        {"physics_particle_get_gravity_scale", "physics_particle_gravity_scale", true},
        {"physics_particle_set_max_count", "physics_particle_set_max_count", false},
        {"physics_particle_set_radius", "physics_particle_set_radius", false},
        {"physics_particle_set_density", "physics_particle_set_density", false},
        {"physics_particle_set_damping", "physics_particle_set_damping", false},
        {"physics_particle_set_gravity_scale", "physics_particle_set_gravity_scale", false},
    };
    // Fixes the number of rows, so one lost in an edit stops the build. Adding a row means raising
    // this number.
    static_assert(std::size(cases) == 44);
    // Twelve arguments are as many as the longest call here, physics_particle_group_begin, takes,
    // so one list serves every row.
    const std::vector<double> args(12, 1.0);
    for (const Case& c : cases) {
        g_errors.clear();
        const RValue r = Call(c.name, args);
        EXPECT_EQ(g_errors, std::vector<std::string>{c.report + kNoWorld}) << c.name;
        // Checks both kinds of built-in: -1 where there is a result, and the untouched -12345 from
        // Call() where there is none.
        EXPECT_EQ(r.val, c.has_result ? -1.0 : -12345.0) << c.name;
    }
}

}  // namespace
