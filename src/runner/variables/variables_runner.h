// The built-in variables the runner can answer: the 86 instance variables
// (position, motion, alarms, flags, depth, layer, bounding box, image, path,
// time line, physics) and the global ones of the game, room, score, views,
// arguments, identity and time. Runner_AddVariableFamilies hands their
// tables to the registry; call it (with the other subsystems' families)
// before Variable_BuiltIn_Init.
//
// What lives above the runner (the mouse in room coordinates, surfaces,
// physics bodies, layers, the display) is reached through
// RunnerVariableServices; an entry left null makes its variable read 0 (or
// the value noted) and ignore writes.
#pragma once

#include <cstdint>

struct CInstance;

// The broken-down current date and time.
struct VariableDate {
    int32_t year = 0;     // calendar year
    int32_t month = 0;    // 1 to 12
    int32_t day = 0;      // 1 to 31
    int32_t weekday = 0;  // 0 Sunday to 6
    int32_t hour = 0, minute = 0, second = 0;
};

// The phy_ variables in registration order; the physics seam is asked by these.
enum PhysicsVariable : int32_t {
    PHY_ROTATION,
    PHY_POSITION_X,
    PHY_POSITION_Y,
    PHY_ANGULAR_VELOCITY,
    PHY_LINEAR_VELOCITY_X,
    PHY_LINEAR_VELOCITY_Y,
    PHY_SPEED_X,
    PHY_SPEED_Y,
    PHY_ANGULAR_DAMPING,
    PHY_LINEAR_DAMPING,
    PHY_BULLET,
    PHY_FIXED_ROTATION,
    PHY_ACTIVE,
    PHY_MASS,
    PHY_INERTIA,
    PHY_COM_X,
    PHY_COM_Y,
    PHY_SPEED,
    PHY_DYNAMIC,
    PHY_KINEMATIC,
    PHY_SLEEPING,
    PHY_POSITION_XPREVIOUS,
    PHY_POSITION_YPREVIOUS,
    PHY_COLLISION_POINTS,
    PHY_COLLISION_X,
    PHY_COLLISION_Y,
    PHY_COL_NORMAL_X,
    PHY_COL_NORMAL_Y,
    PHY_VARIABLE_COUNT
};

struct RunnerVariableServices {
    int32_t (*mouse_x)() = nullptr;  // device 0, room coordinates
    int32_t (*mouse_y)() = nullptr;
    int32_t (*application_surface)() = nullptr;  // null: -1
    int32_t (*display_aa)() = nullptr;
    double (*fps_real)() = nullptr;
    int32_t (*view_current)() = nullptr;
    // Size of a background asset; 0 when the index names none.
    int32_t (*background_width)(int32_t index) = nullptr;
    int32_t (*background_height)(int32_t index) = nullptr;
    // The date built-ins' clock (local time or UTC); null: local time.
    bool (*current_date)(VariableDate* out) = nullptr;
    // Layers: whether an id names a layer of the current room that is not
    // dynamic; the layer a depth change moves the instance to; the instance
    // leaving its layer and joining the layer of that id when one exists.
    bool (*layer_is_static)(int32_t layer_id) = nullptr;
    void (*depth_changed)(CInstance* instance) = nullptr;
    void (*set_layer)(CInstance* instance, int32_t layer_id) = nullptr;
    // Physics, called only once the binding and world the variable needs
    // exist: false when the value cannot be read or written.
    bool (*physics_get)(CInstance* self, PhysicsVariable which, int32_t arrayIndex, double* out) = nullptr;
    bool (*physics_set)(CInstance* self, PhysicsVariable which, double value) = nullptr;
};
RunnerVariableServices& RunnerVariable_Services();

// The data maps of the running data-carrying event (skeleton and gesture
// events) and purchase event; -1 outside them. Their dispatchers set them.
int32_t& RunnerVariable_EventData();
int32_t& RunnerVariable_IapData();
// Set when show_score is written; saved games keep it.
bool& RunnerVariable_CaptionsSet();

// Services, maps, flags and the error_last text back to their start values.
void RunnerVariable_Reset();

// The instance and global families of the runner.
void Runner_AddVariableFamilies();
