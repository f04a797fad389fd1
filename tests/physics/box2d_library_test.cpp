// Box2D is opened by the first world or call: the first call reaches the
// library with the caller's arguments intact; a library that is missing, or
// lacks an entry, makes no world and says why, and a call that reaches Box2D
// anyway ends the process with that report. Each case runs in a fresh
// process: the library is opened once a process.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "physics_fixture.h"
#include "os/files/dynamic_library.h"
#include "physics/box2d_library.h"

namespace {

using namespace physics_fixture;

class Box2DLibraryTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened Box2D yet
    }

    // Without the library named: refused twice alike, no world from the room
    // or the built-in (each says why), no bind; then a Box2D call, which ends
    // the process. An exit status past 1 tells what went wrong before.
    int RefusedThenCalled(const char* name)
    {
        error_sink::Install([](const char* text, bool fatal) {
            std::fprintf(stderr, "%s%s\n", fatal ? "FATAL " : "", text);
            g_errors.push_back(text);
        });
        Box2DLibrary_SetName(name);
        std::string first;
        std::string again;
        if (Box2DLibrary_Load(&first) || Box2DLibrary_Load(&again) || first != again) return 2;
        Room().physics_world = Physics_MakeWorld(0.1f, 60, 0, 10);
        Call("physics_world_create", {0.1});
        if (Room().physics_world != nullptr || g_errors != std::vector<std::string>(2, first)) return 3;
        Call("physics_fixture_bind", {double(PhysicsFixture_Create()->id), 0});
        if (g_errors.size() != 3 || g_errors[2].find("no physics world") == std::string::npos) return 4;
        std::fprintf(stderr, "refused\n");
        b2World unchecked(b2Vec2(0, 10));
        return 5;
    }
};

// Two circles' contact: centres 2 m apart on x, both bodies at the origin.
// Made of header-only types, so it opens nothing.
struct CirclesContact {
    b2Manifold m;
    b2Transform a;
    b2Transform b;
    CirclesContact()
    {
        m.type = b2Manifold::e_circles;
        m.localPoint.Set(0, 0);
        m.pointCount = 1;
        m.points[0].localPoint.Set(2, 0);
        a.SetIdentity();
        b.SetIdentity();
    }
};

// Four pointers and two floats in registers: two circles' contact. The
// exit status tells what went wrong.
int FirstCallWithFloats()
{
    if (OS_FindLoadedLibrary("libbox2d.so.2") != nullptr) return 2;
    const CirclesContact c;
    b2WorldManifold w;
    w.Initialize(&c.m, c.a, 0.5f, c.b, 0.25f);
    if (OS_FindLoadedLibrary("libbox2d.so.2") == nullptr) return 3;
    return w.normal == b2Vec2(1, 0) && w.points[0] == b2Vec2(1.125f, 0) && w.separations[0] == 1.25f ? 0 : 4;
}

// Seven pointers (the last on the stack) and a float: a pulley's set-up.
// No shape is made before the library is open (the sanitizer build checks
// a shape's type through its vtable, which is empty until then), and the
// bodies are blank memory at the origin: the set-up only reads their place.
int FirstCallWithSevenPointers()
{
    alignas(b2Body) unsigned char blank[2][sizeof(b2Body)] = {};
    b2Body* a = reinterpret_cast<b2Body*>(blank[0]);
    b2Body* b = reinterpret_cast<b2Body*>(blank[1]);
    const b2Vec2 ground_a(1, 2), ground_b(3, 4), anchor_a(1, 5), anchor_b(7, 4);
    b2PulleyJointDef def;
    def.Initialize(a, b, ground_a, ground_b, anchor_a, anchor_b, 2.0f);
    if (def.bodyA != a || def.bodyB != b || !(def.groundAnchorA == ground_a) || !(def.groundAnchorB == ground_b)) return 2;
    return def.lengthA == 3.0f && def.lengthB == 4.0f && def.ratio == 2.0f ? 0 : 3;
}

// Threads reaching their first Box2D calls together: one opens the library
// while the others wait in the resolver, and each call goes on with its own
// arguments (the radii differ by thread). The number of wrong answers.
int FirstCallsFromThreadsAtOnce()
{
    if (OS_FindLoadedLibrary("libbox2d.so.2") != nullptr) return 100;
    constexpr int kThreads = 8;
    std::atomic<int> ready {0};
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int k = 1; k <= kThreads; ++k)
        threads.emplace_back([&, k] {
            const float radius_a = 0.125f * float(k), radius_b = 0.0625f * float(k);
            const CirclesContact c;
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            b2WorldManifold w;
            w.Initialize(&c.m, c.a, radius_a, c.b, radius_b);
            const bool right = w.normal == b2Vec2(1, 0) && w.points[0] == b2Vec2((radius_a + 2.0f - radius_b) / 2.0f, 0) &&
                               w.separations[0] == 2.0f - radius_a - radius_b;
            if (!right) wrong.fetch_add(1);
        });
    for (std::thread& t : threads) t.join();
    return wrong.load();
}

TEST_F(Box2DLibraryTest, TheFirstCallOpensItWithTheArgumentsIntact)
{
    EXPECT_EXIT(std::exit(FirstCallWithFloats()), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(FirstCallWithSevenPointers()), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(FirstCallsFromThreadsAtOnce()), testing::ExitedWithCode(0), "");
}

TEST_F(Box2DLibraryTest, WithoutItOrAnEntryOfItNoWorldIsMadeAndACallEndsTheProcess)
{
    struct Case {
        const char* name;
        const char* says;  // a regular expression
    };
    const Case cases[] = {
        {"libbox2d-absent.so.2",
         "Could not load libbox2d-absent\\.so\\.2: libbox2d-absent\\.so\\.2: cannot open shared object file"},
        {"libm.so.6", "Could not load libm\\.so\\.6: [^ ]*libm\\.so\\.6: undefined symbol: _Z"},
    };
    ASSERT_TRUE(Load({Obj("thing")}));
    for (const Case& c : cases)
        EXPECT_EXIT(std::exit(RefusedThenCalled(c.name)), testing::ExitedWithCode(1), std::string("refused\nFATAL ") + c.says);
}

}  // namespace
