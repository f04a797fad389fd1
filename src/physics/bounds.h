// The largest (and smallest) values the physics hands Box2D. Box2D works in
// single precision and ends the process on a failed internal check: past
// these bounds a value, or what Box2D makes of it (a mass, an inertia, a
// spring's stiffness, a step's velocity), passes a float or loses the
// precision its checks need, and the world turns to NaN. A value past its
// bound is refused with a physics report at bind time and at run time; the
// data tools refuse it in a game's data. Units are Box2D's: metres,
// kilograms, seconds, radians. No Box2D here: the data tools include it.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

constexpr double kPhysicsMaxLength = 1e6;   // positions, sizes, anchors, joint lengths and limits
// Where a step may leave a body: steps move it a few metres at most, but a
// joint's position correction of a spinning body far along it can throw it
// past a float's square (and its instance past a float).
constexpr double kPhysicsMaxReach = 1e12;
constexpr double kPhysicsMaxAngle = 1e9;    // body angles, joint limits and reference angles
constexpr double kPhysicsMaxDensity = 1e9;  // kilograms a square metre
// A body's mass and its inertia about its centre of mass, when above 0.
constexpr double kPhysicsMinMass = 1e-9, kPhysicsMaxMass = 1e15;
constexpr double kPhysicsMinInertia = 1e-15, kPhysicsMaxInertia = 1e27;
constexpr double kPhysicsMaxForce = 1e16;       // forces, impulses, torques and the joints' maxima of them
constexpr double kPhysicsMaxSpeed = 1e9;        // linear and angular velocities, motor speeds
constexpr double kPhysicsMaxGravity = 1e9;      // each component
constexpr double kPhysicsMaxFrequency = 1e6;    // a joint spring's frequency (Hz) and damping ratio
// The stiffness and damping a spring's frequency makes of its bodies' masses
// (a weld's: inertias): past this the solver's bias, stiffness x step x angle,
// passes a float.
constexpr double kPhysicsMaxStiffness = 1e29;
constexpr double kPhysicsMaxRatio = 1e6;        // pulley and gear ratios, joint axes
constexpr double kPhysicsMaxCoefficient = 1e6;  // friction and restitution
// A world's metres per pixel.
constexpr double kPhysicsMinScale = 1e-6, kPhysicsMaxScale = 1e6;

// Whether a magnitude passes a bound, or falls short of it, as floats: a
// script's value at the bound itself is rounded to the float the bound is.
inline bool Physics_Past(double magnitude, double bound) { return magnitude > double(float(bound)); }
inline bool Physics_Short(double magnitude, double bound) { return magnitude < double(float(bound)); }

// The report of a bound: "what <= 1e+06" ("|what| <= ..." for a magnitude).
inline std::string Physics_BoundText(const char* what, const char* relation, double bound)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s %s %g", what, relation, bound);
    return text;
}

// The first of a fixture's material values past its bound, as its report
// says it; empty when all hold (non-finite values included).
inline std::string Physics_MaterialFault(double density, double friction, double restitution)
{
    if (!std::isfinite(density)) return "density is finite";
    if (density < 0.0) return "density >= 0";
    if (Physics_Past(density, kPhysicsMaxDensity)) return Physics_BoundText("density", "<=", kPhysicsMaxDensity);
    if (!std::isfinite(friction) || !std::isfinite(restitution)) return "friction and restitution are finite";
    if (Physics_Past(std::fabs(friction), kPhysicsMaxCoefficient) || Physics_Past(std::fabs(restitution), kPhysicsMaxCoefficient))
        return Physics_BoundText("|friction| and |restitution|", "<=", kPhysicsMaxCoefficient);
    return std::string();
}

// A body's damping as its report says it; empty when it holds.
inline std::string Physics_DampingFault(double linear, double angular)
{
    if (!std::isfinite(linear) || !std::isfinite(angular)) return "damping is finite";
    if (linear < 0.0 || angular < 0.0) return "damping >= 0";
    return std::string();
}

// A world's scale as its report says it; empty when it holds.
inline std::string Physics_ScaleFault(double scale)
{
    if (!std::isfinite(scale)) return "world scale is finite";
    if (Physics_Short(std::fabs(scale), kPhysicsMinScale)) return Physics_BoundText("|world scale|", ">=", kPhysicsMinScale);
    if (Physics_Past(std::fabs(scale), kPhysicsMaxScale)) return Physics_BoundText("|world scale|", "<=", kPhysicsMaxScale);
    return std::string();
}

// Gravity as its report says it; empty when it holds.
inline std::string Physics_GravityFault(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) return "gravity is finite";
    if (Physics_Past(std::fabs(x), kPhysicsMaxGravity) || Physics_Past(std::fabs(y), kPhysicsMaxGravity))
        return Physics_BoundText("|gravity|", "<=", kPhysicsMaxGravity);
    return std::string();
}
