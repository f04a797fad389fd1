// Every Box2D function and object this build uses, by mangled name (the
// programs', their tests' and benchmarks', and the sanitizer build's type
// checks'). Nothing links the library: box2d_library.cpp defines each name
// in the program, a function as a jump through a slot filled when the
// library is opened, an object as a copy of the library's. A Box2D
// function or object the code starts using without being listed here fails
// the link (an undefined reference).
//
// Read by the preprocessor only: PHYSICS_BOX2D_FUNCTIONS(F) applies F to
// each function, PHYSICS_BOX2D_OBJECTS(D) applies D to each object with the
// bytes kept for it (a library's object past them refuses the library).
#pragma once

#define PHYSICS_BOX2D_FUNCTIONS(F) \
    F(_Z18b2AngularStiffnessRfS_ffPK6b2BodyS2_)                            /* b2AngularStiffness */ \
    F(_ZN6b2Body13CreateFixtureEPK12b2FixtureDef)                          /* b2Body::CreateFixture(def) */ \
    F(_ZN6b2Body13CreateFixtureEPK7b2Shapef)                               /* b2Body::CreateFixture(shape, density) */ \
    F(_ZN6b2Body14DestroyFixtureEP9b2Fixture)                              /* b2Body::DestroyFixture */ \
    F(_ZN6b2Body13ResetMassDataEv)                                         /* b2Body::ResetMassData */ \
    F(_ZN6b2Body10SetEnabledEb)                                            /* b2Body::SetEnabled */ \
    F(_ZN6b2Body16SetFixedRotationEb)                                      /* b2Body::SetFixedRotation */ \
    F(_ZN6b2Body11SetMassDataEPK10b2MassData)                              /* b2Body::SetMassData */ \
    F(_ZN6b2Body12SetTransformERK6b2Vec2f)                                 /* b2Body::SetTransform */ \
    F(_ZN6b2Body7SetTypeE10b2BodyType)                                     /* b2Body::SetType */ \
    F(_ZNK12b2ChainShape12GetChildEdgeEP11b2EdgeShapei)                    /* b2ChainShape::GetChildEdge */ \
    F(_ZN15b2DistanceJoint9SetLengthEf)                                    /* b2DistanceJoint::SetLength */ \
    F(_ZN15b2DistanceJoint12SetMaxLengthEf)                                /* b2DistanceJoint::SetMaxLength */ \
    F(_ZN15b2DistanceJoint12SetMinLengthEf)                                /* b2DistanceJoint::SetMinLength */ \
    F(_ZN18b2DistanceJointDef10InitializeEP6b2BodyS1_RK6b2Vec2S4_)         /* b2DistanceJointDef::Initialize */ \
    F(_ZNK6b2Draw8GetFlagsEv)                                              /* b2Draw::GetFlags */ \
    F(_ZN6b2Draw8SetFlagsEj)                                               /* b2Draw::SetFlags */ \
    F(_ZN6b2DrawC2Ev)                                                      /* b2Draw::b2Draw */ \
    F(_ZN11b2EdgeShape11SetTwoSidedERK6b2Vec2S2_)                          /* b2EdgeShape::SetTwoSided */ \
    F(_ZN9b2Fixture8RefilterEv)                                            /* b2Fixture::Refilter */ \
    F(_ZNK15b2FrictionJoint11GetMaxForceEv)                                /* b2FrictionJoint::GetMaxForce */ \
    F(_ZNK15b2FrictionJoint12GetMaxTorqueEv)                               /* b2FrictionJoint::GetMaxTorque */ \
    F(_ZN15b2FrictionJoint11SetMaxForceEf)                                 /* b2FrictionJoint::SetMaxForce */ \
    F(_ZN15b2FrictionJoint12SetMaxTorqueEf)                                /* b2FrictionJoint::SetMaxTorque */ \
    F(_ZN18b2FrictionJointDef10InitializeEP6b2BodyS1_RK6b2Vec2)            /* b2FrictionJointDef::Initialize */ \
    F(_ZNK11b2GearJoint8GetRatioEv)                                        /* b2GearJoint::GetRatio */ \
    F(_Z17b2LinearStiffnessRfS_ffPK6b2BodyS2_)                             /* b2LinearStiffness */ \
    F(_ZN14b2PolygonShape3SetEPK6b2Vec2i)                                  /* b2PolygonShape::Set */ \
    F(_ZN14b2PolygonShape8SetAsBoxEff)                                     /* b2PolygonShape::SetAsBox(hx, hy) */ \
    F(_ZN14b2PolygonShape8SetAsBoxEffRK6b2Vec2f)                           /* b2PolygonShape::SetAsBox(hx, hy, centre, angle) */ \
    F(_ZN16b2PrismaticJoint11EnableMotorEb)                                /* b2PrismaticJoint::EnableMotor */ \
    F(_ZNK16b2PrismaticJoint13GetJointSpeedEv)                             /* b2PrismaticJoint::GetJointSpeed */ \
    F(_ZNK16b2PrismaticJoint19GetJointTranslationEv)                       /* b2PrismaticJoint::GetJointTranslation */ \
    F(_ZNK16b2PrismaticJoint13GetMotorForceEf)                             /* b2PrismaticJoint::GetMotorForce */ \
    F(_ZNK16b2PrismaticJoint14IsMotorEnabledEv)                            /* b2PrismaticJoint::IsMotorEnabled */ \
    F(_ZN16b2PrismaticJoint16SetMaxMotorForceEf)                           /* b2PrismaticJoint::SetMaxMotorForce */ \
    F(_ZN16b2PrismaticJoint13SetMotorSpeedEf)                              /* b2PrismaticJoint::SetMotorSpeed */ \
    F(_ZN19b2PrismaticJointDef10InitializeEP6b2BodyS1_RK6b2Vec2S4_)        /* b2PrismaticJointDef::Initialize */ \
    F(_ZNK13b2PulleyJoint16GetGroundAnchorAEv)                             /* b2PulleyJoint::GetGroundAnchorA */ \
    F(_ZNK13b2PulleyJoint16GetGroundAnchorBEv)                             /* b2PulleyJoint::GetGroundAnchorB */ \
    F(_ZNK13b2PulleyJoint10GetLengthAEv)                                   /* b2PulleyJoint::GetLengthA */ \
    F(_ZNK13b2PulleyJoint10GetLengthBEv)                                   /* b2PulleyJoint::GetLengthB */ \
    F(_ZN16b2PulleyJointDef10InitializeEP6b2BodyS1_RK6b2Vec2S4_S4_S4_f)    /* b2PulleyJointDef::Initialize */ \
    F(_ZN15b2RevoluteJoint11EnableLimitEb)                                 /* b2RevoluteJoint::EnableLimit */ \
    F(_ZN15b2RevoluteJoint11EnableMotorEb)                                 /* b2RevoluteJoint::EnableMotor */ \
    F(_ZNK15b2RevoluteJoint13GetJointAngleEv)                              /* b2RevoluteJoint::GetJointAngle */ \
    F(_ZNK15b2RevoluteJoint13GetLowerLimitEv)                              /* b2RevoluteJoint::GetLowerLimit */ \
    F(_ZNK15b2RevoluteJoint14GetMotorTorqueEf)                             /* b2RevoluteJoint::GetMotorTorque */ \
    F(_ZNK15b2RevoluteJoint13GetUpperLimitEv)                              /* b2RevoluteJoint::GetUpperLimit */ \
    F(_ZNK15b2RevoluteJoint14IsLimitEnabledEv)                             /* b2RevoluteJoint::IsLimitEnabled */ \
    F(_ZNK15b2RevoluteJoint14IsMotorEnabledEv)                             /* b2RevoluteJoint::IsMotorEnabled */ \
    F(_ZN15b2RevoluteJoint9SetLimitsEff)                                   /* b2RevoluteJoint::SetLimits */ \
    F(_ZN15b2RevoluteJoint17SetMaxMotorTorqueEf)                           /* b2RevoluteJoint::SetMaxMotorTorque */ \
    F(_ZN15b2RevoluteJoint13SetMotorSpeedEf)                               /* b2RevoluteJoint::SetMotorSpeed */ \
    F(_ZN18b2RevoluteJointDef10InitializeEP6b2BodyS1_RK6b2Vec2)            /* b2RevoluteJointDef::Initialize */ \
    F(_Z13b2TestOverlapPK7b2ShapeiS1_iRK11b2TransformS4_)                  /* b2TestOverlap */ \
    F(_ZN14b2WeldJointDef10InitializeEP6b2BodyS1_RK6b2Vec2)                /* b2WeldJointDef::Initialize */ \
    F(_ZN12b2WheelJoint11EnableMotorEb)                                    /* b2WheelJoint::EnableMotor */ \
    F(_ZNK12b2WheelJoint10GetDampingEv)                                    /* b2WheelJoint::GetDamping */ \
    F(_ZNK12b2WheelJoint20GetJointAngularSpeedEv)                          /* b2WheelJoint::GetJointAngularSpeed */ \
    F(_ZNK12b2WheelJoint19GetJointTranslationEv)                           /* b2WheelJoint::GetJointTranslation */ \
    F(_ZNK12b2WheelJoint14GetMotorTorqueEf)                                /* b2WheelJoint::GetMotorTorque */ \
    F(_ZNK12b2WheelJoint12GetStiffnessEv)                                  /* b2WheelJoint::GetStiffness */ \
    F(_ZN12b2WheelJoint10SetDampingEf)                                     /* b2WheelJoint::SetDamping */ \
    F(_ZN12b2WheelJoint17SetMaxMotorTorqueEf)                              /* b2WheelJoint::SetMaxMotorTorque */ \
    F(_ZN12b2WheelJoint13SetMotorSpeedEf)                                  /* b2WheelJoint::SetMotorSpeed */ \
    F(_ZN12b2WheelJoint12SetStiffnessEf)                                   /* b2WheelJoint::SetStiffness */ \
    F(_ZN15b2WheelJointDef10InitializeEP6b2BodyS1_RK6b2Vec2S4_)            /* b2WheelJointDef::Initialize */ \
    F(_ZN7b2World11ClearForcesEv)                                          /* b2World::ClearForces */ \
    F(_ZN7b2World10CreateBodyEPK9b2BodyDef)                                /* b2World::CreateBody */ \
    F(_ZN7b2World11CreateJointEPK10b2JointDef)                             /* b2World::CreateJoint */ \
    F(_ZN7b2World9DebugDrawEv)                                             /* b2World::DebugDraw */ \
    F(_ZN7b2World11DestroyBodyEP6b2Body)                                   /* b2World::DestroyBody */ \
    F(_ZN7b2World12DestroyJointEP7b2Joint)                                 /* b2World::DestroyJoint */ \
    F(_ZNK7b2World9QueryAABBEP15b2QueryCallbackRK6b2AABB)                  /* b2World::QueryAABB */ \
    F(_ZN7b2World16SetContactFilterEP15b2ContactFilter)                    /* b2World::SetContactFilter */ \
    F(_ZN7b2World18SetContactListenerEP17b2ContactListener)                /* b2World::SetContactListener */ \
    F(_ZN7b2World12SetDebugDrawEP6b2Draw)                                  /* b2World::SetDebugDraw */ \
    F(_ZN7b2World4StepEfii)                                                /* b2World::Step */ \
    F(_ZN7b2WorldC1ERK6b2Vec2)                                             /* b2World::b2World */ \
    F(_ZN7b2WorldD1Ev)                                                     /* b2World::~b2World */ \
    F(_ZN15b2WorldManifold10InitializeEPK10b2ManifoldRK11b2TransformfS5_f) /* b2WorldManifold::Initialize */

#define PHYSICS_BOX2D_OBJECTS(D) \
    D(_ZTV13b2CircleShape, 128)         /* vtable for b2CircleShape */ \
    D(_ZTV11b2EdgeShape, 128)           /* vtable for b2EdgeShape */ \
    D(_ZTV14b2PolygonShape, 128)        /* vtable for b2PolygonShape */ \
    D(_ZTI12b2ChainShape, 64)           /* typeinfo for b2ChainShape */ \
    D(_ZTI13b2CircleShape, 64)          /* typeinfo for b2CircleShape */ \
    D(_ZTI15b2ContactFilter, 64)        /* typeinfo for b2ContactFilter */ \
    D(_ZTI15b2DistanceJoint, 64)        /* typeinfo for b2DistanceJoint */ \
    D(_ZTI11b2EdgeShape, 64)            /* typeinfo for b2EdgeShape */ \
    D(_ZTI15b2FrictionJoint, 64)        /* typeinfo for b2FrictionJoint */ \
    D(_ZTI11b2GearJoint, 64)            /* typeinfo for b2GearJoint */ \
    D(_ZTI7b2Joint, 64)                 /* typeinfo for b2Joint */ \
    D(_ZTI14b2PolygonShape, 64)         /* typeinfo for b2PolygonShape */ \
    D(_ZTI16b2PrismaticJoint, 64)       /* typeinfo for b2PrismaticJoint */ \
    D(_ZTI13b2PulleyJoint, 64)          /* typeinfo for b2PulleyJoint */ \
    D(_ZTI15b2RevoluteJoint, 64)        /* typeinfo for b2RevoluteJoint */ \
    D(_ZTI11b2WeldJoint, 64)            /* typeinfo for b2WeldJoint */ \
    D(_ZTI12b2WheelJoint, 64)           /* typeinfo for b2WheelJoint */
