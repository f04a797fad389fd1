// Finite values past what Box2D holds: each is refused with a physics report,
// Box2D never stops the process, and after the call and the steps that
// follow every body of the world is still at a finite place, a neighbour the
// call never touched too. Each case runs in a child under a deadline, so a
// value that ends the process fails its case alone.
#include <functional>

#include "../support/child_process.h"
#include "physics/joints.h"
#include "physics_fixture.h"

namespace {

using namespace physics_fixture;

// Exit statuses of a case's child.
constexpr int kFine = 0, kNotFinite = 2, kWrongReport = 3;

struct HugeValuesTest : PhysicsTest {
    void SetUp() override
    {
        PhysicsTest::SetUp();
        ASSERT_TRUE(Load({Obj("thing"), Obj("floor")}));
        World(60, 0, 10);
        floor = Bound(1, 200, 300, Box(40, 1, 0));
        self = Bound(0, 100, 270, Circle(0.4f, 1));
        other = Bound(0, 160, 270, Box(1, 1, 1));
        neighbour = Bound(0, 300, 270, Box(1, 1, 1));
        g_errors.clear();
    }
    static CPhysicsFixture* Circle(float r, float density)
    {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetCircleShape(r);
        f->density = density;
        return f;
    }
    // Every body of the world at a finite place and angle, and every
    // instance placed from one.
    bool AllFinite()
    {
        for (b2Body* b = World().world->GetBodyList(); b != nullptr; b = b->GetNext())
            if (!std::isfinite(b->GetPosition().x) || !std::isfinite(b->GetPosition().y) || !std::isfinite(b->GetAngle()))
                return false;
        for (CInstance* i : {floor, self, other, neighbour})
            if (!std::isfinite(i->x) || !std::isfinite(i->y) || !std::isfinite(i->image_angle)) return false;
        return true;
    }
    double JointId(const char* name, std::vector<double> args) { return Call(name, std::move(args), self).val; }
    // A square of 0.1 m, 100 km out from the body's origin.
    static CPhysicsFixture* FarPolygon()
    {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetPolygonShape();
        for (b2Vec2 p : {b2Vec2(1e5f, 1e5f), b2Vec2(1e5f + 0.1f, 1e5f), b2Vec2(1e5f + 0.1f, 1e5f + 0.1f), b2Vec2(1e5f, 1e5f + 0.1f)})
            f->AddPoint(p.x, p.y);
        f->density = 1;
        return f;
    }

    CInstance *floor = nullptr, *self = nullptr, *other = nullptr, *neighbour = nullptr;
};

struct HugeCase {
    const char* what;
    std::function<void(HugeValuesTest&)> run;
    const char* report;  // the physics report the value gets; "" for none at all
};

// Runs each case in a child: the call, 60 steps, then every body checked.
void RunCases(HugeValuesTest& t, const std::vector<HugeCase>& cases)
{
    for (const HugeCase& c : cases) {
        const pid_t pid = child_process::Fork([&]() -> int {
            c.run(t);
            t.Step(60);
            if (!t.AllFinite()) return kNotFinite;
            bool reported = *c.report == '\0' && g_errors.empty();
            for (const std::string& e : g_errors) reported = reported || e == std::string(c.report) + " ";
            return reported ? kFine : kWrongReport;
        });
        const int status = child_process::Wait(pid, 60, c.what);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kFine)
            << c.what << ": " << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                  : WEXITSTATUS(status) == kNotFinite ? std::string("a body at a non-finite place")
                                  : WEXITSTATUS(status) == kWrongReport && *c.report == '\0' ? std::string("a report")
                                  : WEXITSTATUS(status) == kWrongReport ? std::string("no report \"") + c.report + "\""
                                                                         : "status " + std::to_string(WEXITSTATUS(status)));
    }
}

// Mass and inertia past a float: Box2D's own check of a positive inertia ends
// the process.
TEST_F(HugeValuesTest, MassPastAFloatIsRefusedWhereverItIsSet)
{
    RunCases(*this, {
        {"circle of density 3e38 bound",
         [](HugeValuesTest& t) { t.Bound(0, 50, 50, HugeValuesTest::Circle(1, 3e38f)); }, "density <= 1e+09"},
        {"circle of radius 2e20 px bound",
         [](HugeValuesTest& t) {
             const double f = t.Call("physics_fixture_create", {}).val;
             t.Call("physics_fixture_set_circle_shape", {f, 2e20});
             t.Call("physics_fixture_set_density", {f, 1});
             t.Call("physics_fixture_bind", {f, double(t.self->id)});
         },
         "|circle radius| <= 1e+06"},
        {"physics_set_density 3e38", [](HugeValuesTest& t) { t.Call("physics_set_density", {0, 3e38}, t.self); },
         "density <= 1e+09"},
        // Box2D sums the inertia about the body's origin in floats, then
        // takes the centre's share off: a small polygon far out loses it all.
        {"polygon of 0.1 m at 100 km from its body's origin",
         [](HugeValuesTest& t) { t.World().BindFixture(FarPolygon(), t.Room().AddInstance(50, 50, 0), 0, 0); },
         "inertia about the centre of mass outlasts float rounding"},
        {"the fixture that held such a polygon's inertia removed",
         [](HugeValuesTest& t) {
             CInstance* i = t.Room().AddInstance(50, 50, 0);
             t.World().BindFixture(Box(1000, 1000, 1), i, 0, 0);
             t.World().BindFixture(FarPolygon(), i, 0, 0);
             t.Call("physics_remove_fixture", {double(i->id), 0});
         },
         "inertia about the centre of mass outlasts float rounding"},
        // Apart in double, nearly in a line in Box2D's floats: its hull set-up
        // keeps two of them.
        {"polygon of three points nearly in a line",
         [](HugeValuesTest& t) {
             CPhysicsFixture* f = PhysicsFixture_Create();
             f->SetPolygonShape();
             f->points = {b2Vec2(-169459.938f, 199701.5f), b2Vec2(419020.312f, -180891.734f),
                          b2Vec2(-673187.188f, 525481.625f)};
             f->density = 1;
             t.World().BindFixture(f, t.Room().AddInstance(50, 50, 0), 0, 0);
         },
         "polygon keeps at least 3 vertices after welding and hull"},
        {"gear of a revolute joint whose second body is static",
         [](HugeValuesTest& t) {
             const double r1 = t.JointId("physics_joint_revolute_create", {-1, double(t.floor->id), 100, 270, 0, 0, 0, 0, 0, 0, 0});
             const double r2 = t.JointId("physics_joint_revolute_create", {double(t.floor->id), double(t.other->id), 160, 270, 0, 0, 0, 0, 0, 0, 0});
             t.JointId("physics_joint_gear_create", {-1, double(t.other->id), r1, r2, 1});
         },
         "gear joints' second bodies are dynamic"},
    });
}

TEST_F(HugeValuesTest, FiniteValuesThatOverflowTheStepAreRefused)
{
    RunCases(*this, {
        {"angular impulse 3e38", [](HugeValuesTest& t) { t.Call("physics_apply_angular_impulse", {3e38}, t.self); },
         "|angular impulse| <= 1e+16"},
        {"physics_set_density 1e38", [](HugeValuesTest& t) { t.Call("physics_set_density", {0, 1e38}, t.self); },
         "density <= 1e+09"},
        {"gravity 3e38 for one step",
         [](HugeValuesTest& t) {
             t.Call("physics_world_gravity", {0, 3e38});
             t.Step();
             t.Call("physics_world_gravity", {0, 10});
         },
         "|gravity| <= 1e+09"},
        {"mass properties 1e-38, 1e-30",
         [](HugeValuesTest& t) { t.Call("physics_mass_properties", {1e-38, 0, 0, 1e-30}, t.self); }, "mass >= 1e-09"},
        {"distance joint of length 3e38",
         [](HugeValuesTest& t) {
             const double j = t.JointId("physics_joint_distance_create", {-1, double(t.other->id), 100, 270, 160, 270, 0});
             t.Call("physics_joint_set_value", {j, kJointLength1, 3e38});
         },
         "|joint length| <= 1e+06"},
        {"wheel joint frequency 3e38",
         [](HugeValuesTest& t) {
             t.JointId("physics_joint_wheel_create", {-1, double(t.other->id), 100, 270, 0, 1, 0, 0, 0, 3e38, 0.7, 0});
         },
         "|joint frequency| <= 1e+06"},
        {"pulley ratio 3e38",
         [](HugeValuesTest& t) {
             t.JointId("physics_joint_pulley_create", {-1, double(t.other->id), 100, 200, 160, 200, 0, 0, 0, 0, 3e38, 0});
         },
         "|pulley ratio| <= 1e+06"},
        {"gear ratio 3e38",
         [](HugeValuesTest& t) {
             const double r1 = t.JointId("physics_joint_revolute_create", {1, -1, 100, 270, 0, 0, 0, 0, 0, 0, 0});
             const double r2 = t.JointId("physics_joint_revolute_create", {1, double(t.other->id), 160, 270, 0, 0, 0, 0, 0, 0, 0});
             t.JointId("physics_joint_gear_create", {-1, double(t.other->id), r1, r2, 3e38});
         },
         "|gear ratio| <= 1e+06"},
        {"box of 3e37 px",
         [](HugeValuesTest& t) {
             const double f = t.Call("physics_fixture_create", {}).val;
             t.Call("physics_fixture_set_box_shape", {f, 3e37, 3e37});
             t.Call("physics_fixture_set_density", {f, 1});
             t.Call("physics_fixture_bind", {f, double(t.self->id)});
         },
         "|box half extents| <= 1e+06"},
        {"phy_linear_damping -60: Box2D divides by 1 + step x damping",
         [](HugeValuesTest& t) { Physics_SetVariable(t.self, PHY_LINEAR_DAMPING, -60); }, "damping >= 0"},
        {"world scale 0", [](HugeValuesTest& t) { t.Call("physics_world_create", {0}); }, "|world scale| >= 1e-06"},
        {"world scale 1e-40", [](HugeValuesTest& t) { t.Call("physics_world_create", {1e-40}); }, "|world scale| >= 1e-06"},
    });
}

// A spring's stiffness and damping are its frequency's square and its
// frequency times the bodies' reduced mass (a weld's: inertia). Box2D forms
// that product in floats, which inertias of 2e19 already pass.
TEST_F(HugeValuesTest, ASpringIsBoundedByWhatItMakesOfItsBodies)
{
    auto weld = [](HugeValuesTest& t, double inertia, double frequency) {
        t.Call("physics_mass_properties", {1e10, 0, 0, inertia}, t.self);
        t.Call("physics_mass_properties", {1e10, 0, 0, inertia}, t.other);
        t.Call("physics_apply_angular_impulse", {1e16}, t.self);
        return t.JointId("physics_joint_weld_create", {-1, double(t.other->id), 130, 270, 0, frequency, 0.5, 0});
    };
    const char* const refused = "|joint stiffness| and |joint damping| <= 1e+29";
    RunCases(*this, {
        {"weld of inertias 2e19 at 1 Hz", [&](HugeValuesTest& t) { weld(t, 2e19, 1); }, ""},
        {"weld of inertias 1e27 at 1e6 Hz", [&](HugeValuesTest& t) { weld(t, 1e27, 1e6); }, refused},
        {"weld of inertias 1e27 set to 1e6 Hz",
         [&](HugeValuesTest& t) { t.Call("physics_joint_set_value", {weld(t, 1e27, 1), kJointFrequency, 1e6}); }, refused},
        {"weld of inertias 1e27 set to a damping ratio of 1e6",
         [&](HugeValuesTest& t) { t.Call("physics_joint_set_value", {weld(t, 1e27, 1), kJointDampingRatio, 1e6}); }, refused},
    });
}

// An offset is the instance's place less the body's: huge on both, the
// body lands near 0 and the instance, placed from it with the offset turned
// by its angle, at infinity.
TEST_F(HugeValuesTest, ABodysOffsetIsBoundedLikeItsPlace)
{
    RunCases(*this, {
        {"offset 3e38 on an instance at 3e38",
         [](HugeValuesTest& t) {
             const double f = t.Call("physics_fixture_create", {}).val;
             t.Call("physics_fixture_set_box_shape", {f, 10, 10});
             t.Call("physics_fixture_set_density", {f, 1});
             t.neighbour = t.Room().AddInstance(3e38, 3e38, 0);
             t.Call("physics_fixture_bind_ext", {f, double(t.neighbour->id), 3e38, 3e38});
             if (t.neighbour->physics_object != nullptr) t.neighbour->physics_object->SetRotation(45);
         },
         "|body offset| <= 1e+06"},
    });
}

// A body's speed and spin after impulses within their bounds may pass a
// float once squared or turned to degrees: they are read whole, and the
// step that follows brings them back within what it moves a body.
TEST_F(HugeValuesTest, ReadsOfAFastBodyAreWhole)
{
    struct Read {
        const char* what;
        float px, ix, iy;  // the impulse, on a body of 1e-9 kg and 1e-15 kg m^2 at 0
        PhysicsVariable which;
        std::function<double(double, double)> expected;  // of phy_speed_x and phy_speed_y
    };
    const double rate = Physics_StepRate();
    const Read reads[] = {
        {"phy_speed of an impulse of 1e16, 1e16", 0, 1e16f, 1e16f, PHY_SPEED, [](double x, double y) { return std::hypot(x, y); }},
        {"phy_angular_velocity of an impulse of 1e16 at 1e6 m", 1e6f, 0, 1e16f, PHY_ANGULAR_VELOCITY,
         [](double, double) { return 1e6 * 1e16 / 1e-15 * 180.0 / kPhysicsPi; }},
    };
    for (const Read& r : reads) {
        CInstance* i = Bound(0, 0, 0, Box(0.01f, 0.01f, 1e-3f));
        i->physics_object->SetMassData(1e-9f, 0, 0, 1e-15f);
        i->physics_object->ApplyImpulse(r.px, 0, r.ix, r.iy);
        const double read = Get(i, r.which), expected = r.expected(Get(i, PHY_SPEED_X), Get(i, PHY_SPEED_Y));
        EXPECT_TRUE(std::isfinite(read)) << r.what;
        EXPECT_NEAR(read / expected, 1.0, 1e-6) << r.what;
        Step();
        EXPECT_LT(std::fabs(Get(i, r.which)), 1e6 * rate) << r.what;
        EXPECT_TRUE(AllFinite()) << r.what;
    }
    EXPECT_EQ(g_errors, std::vector<std::string>{});
}

// A room's data: a scale refused leaves the room without a world, gravity
// refused leaves the world's own.
TEST_F(HugeValuesTest, ARoomsWorldTakesItsScaleAndGravityWithinBounds)
{
    EXPECT_EQ(Physics_MakeWorld(1e-40f, 60, 0, 10), nullptr);
    EXPECT_EQ(g_errors, std::vector<std::string>{"|world scale| >= 1e-06 "});
    g_errors.clear();
    CPhysicsWorld* w = Physics_MakeWorld(0.1f, 60, 0, 3e38f);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->world->GetGravity(), b2Vec2(0, 10));
    EXPECT_EQ(g_errors, std::vector<std::string>{"|gravity| <= 1e+09 "});
    delete w;
}

// Values within their bounds that still overflow together: a wheel motor
// at the bounds of torque and speed driving across a prismatic joint of
// the same bodies turns both to NaN in Box2D's first step. The step puts
// them back where it found them, says so, and the world steps on.
TEST_F(HugeValuesTest, AStepThatStillOverflowsPutsItsBodiesBack)
{
    RunCases(*this, {
        {"wheel motor of 1e16 across a prismatic joint",
         [](HugeValuesTest& t) {
             const double other = t.other->id;
             t.JointId("physics_joint_prismatic_create", {-1, other, 130, 270, 1, 0, -10, 10, 1, 10, 1, 1, 0});
             t.JointId("physics_joint_wheel_create", {-1, other, 100, 270, 0, 1, 1, 1e16, 1e9, 4, 0.7, 0});
         },
         "a step keeps every body finite"},
        // The joint's position correction of a body 1e6 m along it, turning
        // at the most a step turns a body, throws that body 1e13 m.
        {"prismatic joint of 1e6 m, its far body spinning",
         [](HugeValuesTest& t) {
             CInstance* a = t.Bound(0, 0, 0, Box(1, 1, 1));
             CInstance* b = t.Bound(0, 0, 1e7f, Box(1, 1, 1));
             Physics_SetVariable(a, PHY_FIXED_ROTATION, 1);
             b->physics_object->SetMassData(2e4f, 0, 0, 1e8f);
             t.World().CreatePrismaticJoint(a->physics_object, b->physics_object, 0, 0, -0.0837f, 0.9965f, -1e7f, 0, true, 0, 0,
                                            false, false);
             b->physics_object->SetAngularVelocity(5e10f);
         },
         "a step keeps every body within 1e+12"},
    });
}

}  // namespace
