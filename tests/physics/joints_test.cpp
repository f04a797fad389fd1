// Joints through their built-ins: ids, the value kinds read and written in
// pixels and degrees, gear coupling, the creators' reports and the values
// refused before they reach Box2D.
#include <cmath>
#include <functional>

#include "joints_fixture.h"

namespace {

using namespace joints_fixture;

// Calls the joint built-ins by name on the fixture's anchor and ball, then checks what comes back
// in three places: the value a built-in returns, the Box2D joint behind the handle, and the report
// texts gathered in g_errors. Most tests create joints first, because reads, writes, motors and
// gears address a joint by the id its creator returned. Expected ids such as 1 or 4 hold only
// because numbering starts again for a new test and a refused creation uses up no id. Reports pile
// up in g_errors, so a test that expects some must clear them before its next check.
TEST_F(JointsTest, IdsCountFromOneAndAreNeverReused)
{
    EXPECT_EQ(Distance(), 1);
    Call("physics_joint_delete", {1});
    EXPECT_EQ(PhysicsJoint_Find(1), nullptr);
    // Joint 1 is gone, yet the next joint gets 2, so an id that a script still holds cannot come
    // to mean a newer joint.
    EXPECT_EQ(Distance(), 2);
    EXPECT_EQ(Revolute(), 3);
    // Three joints were made and one deleted, so the count follows live handles and not the last
    // id.
    EXPECT_EQ(PhysicsJoint_Count(), 2);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(JointsTest, ValuesReadInPixelsDegreesAndAsCreated)
{
    const int32_t distance = Distance();
    const int32_t revolute = Revolute(-45, 45);
    // The 90 is the reference angle in degrees; it is read back below as radians with the sign
    // turned.
    const int32_t weld = Create("physics_joint_weld_create", {Id(anchor), Id(ball), 150, 100, 90, 0, 0, 0});
    const int32_t wheel = Create("physics_joint_wheel_create", {Id(anchor), Id(ball), 150, 100, 0, 1, 0, 0, 0, 3, 0.3, 0});
    const int32_t rope = Rope(70);
    // The pulley's fixed points are (100, 40) and (150, 60), and its anchors sit on the body
    // centres at y = 100. The two sides are therefore 100 - 40 = 60 and 100 - 60 = 40 pixels long.
    const int32_t pulley =
        Create("physics_joint_pulley_create", {Id(anchor), Id(ball), 100, 40, 150, 60, 0, 0, 0, 0, 1, 0});
    const int32_t friction = Create("physics_joint_friction_create", {Id(anchor), Id(ball), 150, 100, 3, 4, 0});
    const int32_t prismatic = Prismatic();
    struct Case {
        const char* what;
        int32_t id, kind;
        double expected, tolerance;
    };
    // Rows with tolerance 0 must match exactly, while values converted between pixels and metres
    // or degrees and radians get a small margin. The damping ratio is held as a float, so the
    // exact row expects 0.3f widened to double, which differs from the double 0.3. The weld angle
    // is the one angle here read in radians: 90 degrees gives -1.5708. A kind that the joint type
    // lacks, or one outside the table such as 25 or -1, reads as 0.
    const Case cases[] = {
        {"revolute frequency", revolute, kJointFrequency, 0, 0},
        {"revolute lower limit", revolute, kJointLowerAngleLimit, -45, 1e-4},
        {"revolute upper limit", revolute, kJointUpperAngleLimit, 45, 1e-4},
        {"revolute limit on", revolute, kJointLimitEnabled, 1, 0},
        {"revolute anchor x", revolute, kJointAnchor1X, 150, 1e-3},
        {"revolute anchor y", revolute, kJointAnchor1Y, 100, 1e-3},
        {"distance rest length", distance, kJointLength1, 50, 1e-3},
        {"distance anchor 2 x", distance, kJointAnchor2X, 150, 1e-3},
        {"distance frequency", distance, kJointFrequency, 0, 0},
        {"weld reference angle", weld, kJointAngle, -1.5708, 1e-4},
        {"wheel frequency", wheel, kJointFrequency, 3, 0},
        {"wheel damping ratio", wheel, kJointDampingRatio, double(0.3f), 0},
        {"rope maximum length", rope, kJointRopeMaxLength, 70, 1e-3},
        {"rope is no distance joint", rope, kJointLength1, 0, 0},
        {"pulley side A", pulley, kJointLength1, 60, 1e-3},
        {"pulley side B", pulley, kJointLength2, 40, 1e-3},
        {"friction maximum torque", friction, kJointMaxTorque, 4, 0},
        {"friction maximum force", friction, kJointMaxForce, 3, 0},
        {"prismatic maximum motor force", prismatic, kJointMaxMotorForce, 7, 0},
        {"prismatic translation", prismatic, kJointTranslation, 0, 1e-3},
        {"kind above the table", distance, 25, 0, 0},
        {"kind below the table", distance, -1, 0, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(Value(c.id, c.kind), c.expected, c.tolerance) << c.what;
    // The weld's library reference angle is minus the degrees.
    EXPECT_NEAR(Library<b2WeldJoint>(weld)->GetReferenceAngle(), -M_PI / 2, 1e-6);
    // The rope read with a distance kind and the kinds 25 and -1 must also stay silent: a wrong
    // kind gives 0 without a report, unlike a wrong id.
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(JointsTest, WritesChangeTheirJointTypesOnly)
{
    const int32_t distance = Distance();
    const int32_t revolute = Revolute(-45, 45);
    const int32_t rope = Rope(70);
    const int32_t friction = Create("physics_joint_friction_create", {Id(anchor), Id(ball), 150, 100, 3, 4, 0});
    struct Case {
        const char* what;
        int32_t id, write_kind;
        double value;
        int32_t read_kind;
        double expected;
    };
    // The rows run in order on the same four joints, so earlier writes stay in force: the lower
    // limit is already -30 when the upper becomes 60. Lengths are written in metres but read in
    // pixels, so with 10 pixels to the metre a distance of 2 reads back as 20 and a rope of 3 as
    // 30. Writing 0.4 to the limit switch counts as off. The last three rows write a kind the
    // joint does not take, and the old reading must remain.
    const Case cases[] = {
        {"distance length taken as metres", distance, kJointLength1, 2, kJointLength1, 20},
        {"revolute lower limit, upper kept", revolute, kJointLowerAngleLimit, -30, kJointUpperAngleLimit, 45},
        {"revolute lower limit read", revolute, kJointLowerAngleLimit, -30, kJointLowerAngleLimit, -30},
        {"revolute upper limit", revolute, kJointUpperAngleLimit, 60, kJointUpperAngleLimit, 60},
        {"revolute limit off", revolute, kJointLimitEnabled, 0.4, kJointLimitEnabled, 0},
        {"revolute motor speed", revolute, kJointMotorSpeed, 2, kJointMotorSpeed, 2},
        {"revolute maximum motor torque", revolute, kJointMaxMotorTorque, 9, kJointMaxMotorTorque, 9},
        {"rope length taken as metres", rope, kJointRopeMaxLength, 3, kJointRopeMaxLength, 30},
        {"friction torque", friction, kJointMaxTorque, 6, kJointMaxTorque, 6},
        {"friction force", friction, kJointMaxForce, 5, kJointMaxForce, 5},
        {"length on a revolute joint ignored", revolute, kJointLength1, 2, kJointLength1, 0},
        {"motor speed on a distance joint ignored", distance, kJointMotorSpeed, 2, kJointMotorSpeed, 0},
        {"anchor is read-only", distance, kJointAnchor1X, 7, kJointAnchor1X, 100},
    };
    // The kind read back can differ from the kind written, which is how the first revolute row
    // shows that moving one limit leaves the other alone.
    for (const Case& c : cases) {
        SetValue(c.id, c.write_kind, c.value);
        EXPECT_NEAR(Value(c.id, c.read_kind), c.expected, 1e-3) << c.what;
    }
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(JointsTest, DistanceJointIsRigidWithoutFrequencyAndASpringWithOne)
{
    const int32_t id = Distance();
    // The same pointer serves the whole test, so these writes have to change the Box2D joint in
    // place and not replace it.
    auto* d = Library<b2DistanceJoint>(id);
    SetValue(id, kJointLength1, 2);
    // Rigid: both limits follow the rest length.
    EXPECT_FLOAT_EQ(d->GetMinLength(), 2);
    EXPECT_FLOAT_EQ(d->GetMaxLength(), 2);
    // A frequency above 0 turns the rod into a spring. The length limits must then open up, or
    // they would hold the bodies at the rest length and the spring could not stretch.
    SetValue(id, kJointFrequency, 2);
    SetValue(id, kJointDampingRatio, 0.5);
    EXPECT_EQ(Value(id, kJointFrequency), 2);
    EXPECT_EQ(Value(id, kJointDampingRatio), 0.5);
    EXPECT_GT(d->GetStiffness(), 0);
    EXPECT_GT(d->GetDamping(), 0);
    // Box2D clamps the minimum length to its small linear slop, so the open lower limit is
    // compared with a bound just above 0 and not with 0 itself.
    EXPECT_LT(d->GetMinLength(), 0.01f);
    EXPECT_EQ(d->GetMaxLength(), FLT_MAX);
    // Going back to frequency 0 must close both limits on the rest length of 2 m again, which
    // shows that the length outlived the spring.
    SetValue(id, kJointFrequency, 0);
    EXPECT_EQ(d->GetStiffness(), 0);
    EXPECT_FLOAT_EQ(d->GetMinLength(), 2);
    EXPECT_FLOAT_EQ(d->GetMaxLength(), 2);
}

TEST_F(JointsTest, SpringValuesBecomeBox2DStiffness)
{
    const int32_t wheel = Create("physics_joint_wheel_create", {Id(anchor), Id(ball), 150, 100, 0, 1, 0, 0, 0, 0, 0, 0});
    const int32_t weld = Create("physics_joint_weld_create", {Id(anchor), Id(ball), 150, 100, 0, 0, 0, 0});
    EXPECT_EQ(Library<b2WheelJoint>(wheel)->GetStiffness(), 0);
    EXPECT_EQ(Library<b2WeldJoint>(weld)->GetStiffness(), 0);
    // The frequency goes in before the damping ratio, so the second write has to work out
    // stiffness and damping again from both values for the checks below to hold.
    for (int32_t id : {wheel, weld}) {
        SetValue(id, kJointFrequency, 4);
        SetValue(id, kJointDampingRatio, 0.7);
    }
    const b2Body* a = anchor->physics_object->body;
    const b2Body* b = ball->physics_object->body;
    float k = 0, c = 0;
    // Box2D joints take stiffness and damping, not frequency and ratio, and its helper derives
    // them from the body masses. The static anchor has mass 0, so the ball's mass alone counts.
    // The wheel's spring acts along a line and uses this helper; the weld's acts on the angle and
    // needs the angular one, which works with rotational inertia.
    b2LinearStiffness(k, c, 4, 0.7f, a, b);
    EXPECT_FLOAT_EQ(Library<b2WheelJoint>(wheel)->GetStiffness(), k);
    EXPECT_FLOAT_EQ(Library<b2WheelJoint>(wheel)->GetDamping(), c);
    b2AngularStiffness(k, c, 4, 0.7f, a, b);
    EXPECT_FLOAT_EQ(Library<b2WeldJoint>(weld)->GetStiffness(), k);
    EXPECT_FLOAT_EQ(Library<b2WeldJoint>(weld)->GetDamping(), c);
}

TEST_F(JointsTest, MotorsSwitchOnlyOnJointsThatHaveThem)
{
    const int32_t revolute = Revolute();
    const int32_t prismatic = Prismatic();
    const int32_t distance = Distance();
    // The ball is put to sleep so that the check below can show that switching a motor on wakes
    // it; a sleeping body would not respond to the motor.
    ball->physics_object->body->SetAwake(false);
    // The distance joint has no motor, so its call must change nothing and raise no report.
    for (int32_t id : {revolute, prismatic, distance}) Call("physics_joint_enable_motor", {double(id), 1});
    EXPECT_TRUE(Library<b2RevoluteJoint>(revolute)->IsMotorEnabled());
    EXPECT_TRUE(Library<b2PrismaticJoint>(prismatic)->IsMotorEnabled());
    EXPECT_TRUE(ball->physics_object->body->IsAwake());
    Call("physics_joint_enable_motor", {double(revolute), 0});
    EXPECT_FALSE(Library<b2RevoluteJoint>(revolute)->IsMotorEnabled());
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(JointsTest, GearCouplesOnlyRevoluteAndPrismaticJoints)
{
    const int32_t revolute = Revolute();
    const int32_t prismatic = Prismatic();
    const int32_t distance = Distance();
    auto gear = [&](int32_t j1, int32_t j2) {
        return Create("physics_joint_gear_create", {Id(anchor), Id(ball), double(j1), double(j2), 2});
    };
    // Box2D builds gears from revolute and prismatic joints only, so a distance joint is turned
    // down with -1 before it gets there. This refusal is silent, as the empty g_errors further
    // down confirms.
    EXPECT_EQ(gear(revolute, distance), -1);
    EXPECT_EQ(PhysicsJoint_Count(), 3);
    const int32_t id = gear(revolute, prismatic);
    // Three joints exist and the refused gear took no id, so the first accepted gear is 4.
    EXPECT_EQ(id, 4);
    EXPECT_EQ(Library<b2GearJoint>(id)->GetRatio(), 2);
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(gear(revolute, 99), -1);
    ExpectReports({"A joint does not exist"});
}

TEST_F(JointsTest, DestroyingAnInstanceDeletesItsJointHandles)
{
    const int32_t first = Distance();
    const int32_t second = Revolute();
    // Box2D destroys a body's joints along with the body, so the handles have to go at the same
    // moment or they would keep pointers to freed joints.
    Room().RemoveInstance(ball);
    ball = nullptr;
    EXPECT_EQ(PhysicsJoint_Count(), 0);
    // Reading through a stale id gives 0 and one report, hence the two reports expected below.
    EXPECT_EQ(Value(first, kJointAnchor1X), 0);
    EXPECT_EQ(Value(second, kJointAnchor1X), 0);
    ExpectReports({"A joint does not exist", "A joint does not exist"});
}

TEST_F(JointsTest, RebuildingAnInstancesPhysicsDeletesItsJointHandles)
{
    const int32_t id = Distance();
    // Only the anchor's body goes while the ball keeps its own, so losing either end is enough to
    // remove both the handle and the Box2D joint.
    Physics_DestroyInstanceBody(anchor);
    EXPECT_EQ(PhysicsJoint_Find(id), nullptr);
    EXPECT_EQ(World().world->GetJointCount(), 0);
}

TEST_F(JointsTest, CreatorsReportMissingInstancesAndBodies)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        std::string report;
    };
    const double a = Id(anchor), b = Id(ball), p = Id(plain);
    // Report texts are compared in full, down to the trailing space in the last one. The 2 in the
    // rope row is the object index of plain, so the lookup succeeds and the absent physics is what
    // gets reported. The gear row passes joint ids 1 and 2, which do not exist, yet reports the
    // instance, so instances are checked before joints.
    const Case cases[] = {
        {"physics_joint_distance_create", {5, b, 0, 0, 0, 0, 0}, "Unable to find instance: 5"},
        {"physics_joint_distance_create", {a, 123456, 0, 0, 0, 0, 0}, "Unable to find instance: 123456"},
        {"physics_joint_weld_create", {-2, b, 0, 0, 0, 0, 0, 0}, "Unable to find instance: -2"},
        {"physics_joint_distance_create",
         {p, b, 0, 0, 0, 0, 0},
         "physics_joint_distance_create: An instance does not have an associated physics representation"},
        {"physics_joint_rope_create",
         {a, 2, 0, 0, 0, 0, 10, 0},
         "physics_rope_distance_create: An instance does not have an associated physics representation"},
        {"physics_joint_gear_create",
         {a, p, 1, 2, 1},
         "physics_joint_gear_create: An instance does not have an associated physics representation"},
        {"physics_joint_friction_create", {a, a, 0, 0, 1, 1, 0}, "joint bodies differ "},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        EXPECT_EQ(Call(c.name, c.args).val, -1) << c.report;
        // Comparing the whole list also proves that a failed creation reports once and stops
        // there.
        EXPECT_EQ(g_errors, std::vector<std::string>{c.report});
    }
    // An object index names its first instance.
    EXPECT_EQ(Create("physics_joint_distance_create", {0, 1, 100, 100, 150, 100, 0}), 1);
    EXPECT_EQ(PhysicsJoint_Count(), 1);
}

TEST_F(JointsTest, WithoutAWorldJointBuiltInsReport)
{
    const int32_t id = Distance();
    // This room has no physics world, while the anchor, the ball and their joint still live in the
    // fixture's room.
    RunRoom other;
    Run_SetCurrentRoom(&other);
    const double a = Id(anchor), b = Id(ball);
    const std::string no_world = "The current room does not have a physics world representation";
    struct Case {
        const char* name;
        std::vector<double> args;
        std::string report;
    };
    // The second row passes plain, which has no body, and still gets the world report, so the
    // world is checked ahead of the bodies.
    const Case cases[] = {
        {"physics_joint_distance_create", {a, b, 0, 0, 0, 0, 0}, no_world},
        {"physics_joint_distance_create", {a, Id(plain), 0, 0, 0, 0, 0}, no_world},
        // An unknown joint is reported before the world is looked at.
        {"physics_joint_gear_create", {a, b, 77, double(id), 1}, "A joint does not exist"},
        {"physics_joint_delete", {double(id)}, no_world},
    };
    for (const Case& c : cases) {
        g_errors.clear();
        Call(c.name, c.args);
        EXPECT_EQ(g_errors, std::vector<std::string>{c.report}) << c.name;
    }
    // The delete call stopped at the missing world, so the joint must still be there.
    EXPECT_NE(PhysicsJoint_Find(id), nullptr);
    // The current room has to be restored before the local room goes out of scope, or it would be
    // left pointing at a destroyed object.
    Run_SetCurrentRoom(room);
}

TEST_F(JointsTest, UnknownJointIdsReport)
{
    // One real joint exists, so id 9 is unknown among live ones and not merely looked up in an
    // empty table.
    Distance();
    EXPECT_EQ(Call("physics_joint_get_value", {9, kJointAnchor1X}).Kind(), VALUE_REAL);
    EXPECT_EQ(Call("physics_joint_get_value", {9, kJointAnchor1X}).val, 0);
    Call("physics_joint_set_value", {9, kJointMotorSpeed, 1});
    Call("physics_joint_enable_motor", {9, 1});
    // The four reports come from the two reads, the write and the motor switch.
    ExpectReports(std::vector<std::string>(4, "A joint does not exist"));
    // Deleting an unknown id does nothing.
    Call("physics_joint_delete", {9});
    EXPECT_EQ(PhysicsJoint_Count(), 1);
    ExpectReports({});
}

TEST_F(JointsTest, ValuesBox2DWouldStopOnAreRefused)
{
    const int32_t revolute = Revolute(-45, 45);
    const int32_t friction = Create("physics_joint_friction_create", {Id(anchor), Id(ball), 150, 100, 3, 4, 0});
    const int32_t joints = PhysicsJoint_Count();
    const double a = Id(anchor), b = Id(ball);
    struct Case {
        const char* what;
        // The lambdas capture the locals above by reference and run only in the loop below, so
        // those locals must outlive the table.
        std::function<void()> call;
        std::string report;
    };
    // The value 1e300 is a valid double but lies outside the range of the floats Box2D works in,
    // so it would turn infinite on conversion. The limit rows start from -45 to 45: a lower limit
    // of 60 or an upper one of -60 would cross the limit left in place, and Box2D asserts that
    // lower does not exceed upper.
    const Case cases[] = {
        {"lower limit above upper", [&] { SetValue(revolute, kJointLowerAngleLimit, 60); },
         "joint lower limit <= upper limit "},
        {"upper limit below lower", [&] { SetValue(revolute, kJointUpperAngleLimit, -60); },
         "joint lower limit <= upper limit "},
        {"negative friction force", [&] { SetValue(friction, kJointMaxForce, -1); }, "joint friction >= 0 "},
        {"negative friction torque", [&] { SetValue(friction, kJointMaxTorque, -1); }, "joint friction >= 0 "},
        {"motor speed beyond float range", [&] { SetValue(revolute, kJointMotorSpeed, 1e300); }, "joint value is finite "},
        {"pulley ratio 0",
         [&] { Call("physics_joint_pulley_create", {a, b, 100, 40, 150, 60, 0, 0, 0, 0, 0, 0}); }, "pulley ratio > 0 "},
        {"negative pulley ratio",
         [&] { Call("physics_joint_pulley_create", {a, b, 100, 40, 150, 60, 0, 0, 0, 0, -1, 0}); },
         "pulley ratio > 0 "},
        {"prismatic limits crossed",
         [&] { Call("physics_joint_prismatic_create", {a, b, 150, 100, 1, 0, 20, -20, 1, 0, 0, 0, 0}); },
         "joint lower limit <= upper limit "},
        {"anchor beyond float range", [&] { Call("physics_joint_distance_create", {a, b, -1e300, 100, 150, 100, 0}); },
         "joint anchors are finite "},
        {"weld anchor beyond float range", [&] { Call("physics_joint_weld_create", {a, b, 1e300, 100, 0, 0, 0, 0}); },
         "joint anchors are finite "},
        {"axis beyond float range",
         [&] { Call("physics_joint_wheel_create", {a, b, 150, 100, 1e300, 1, 0, 0, 0, 0, 0, 0}); },
         "joint axis is finite "},
        {"rope length beyond float range", [&] { Call("physics_joint_rope_create", {a, b, 100, 100, 150, 100, 1e300, 0}); },
         "joint length is finite "},
        {"gear ratio beyond float range",
         [&] { Call("physics_joint_gear_create", {a, b, double(revolute), double(revolute), 1e300}); },
         "joint ratio is finite "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        // This also steps the world twice, so a refused value that had slipped into the simulation
        // could show up as a further report.
        ExpectReports({c.report});
        EXPECT_EQ(PhysicsJoint_Count(), joints);
    }
    // A refused write must leave the former value whole, so the joints still read as they were
    // created.
    EXPECT_NEAR(Value(revolute, kJointLowerAngleLimit), -45, 1e-4);
    EXPECT_NEAR(Value(revolute, kJointUpperAngleLimit), 45, 1e-4);
    EXPECT_EQ(Value(friction, kJointMaxForce), 3);
    EXPECT_EQ(Value(friction, kJointMaxTorque), 4);
    EXPECT_EQ(Value(revolute, kJointMotorSpeed), 0);
}

}  // namespace
