// The with-statement iteration of native game code: VM_WithBegin resolves a
// target into the instances to run the block for and makes the first one
// self; VM_WithNext moves to the next; VM_WithEnd frees the state and hands
// back the saved self and other. The block runs for the collected instances
// in reverse order of collection, with other set to the instance that ran
// the statement. Only live instances (neither destroyed nor deactivated) are
// collected; an object index collects the object's and its descendants'
// instances, then the queued instances whose object is exactly that one.
//
//   WithIterator it;
//   if (VM_WithBegin(&it, &self, &other, target) > 0) {
//       do { ...block... } while (VM_WithNext(&it, &self));
//   }
//   VM_WithEnd(&it, &self, &other);
#pragma once

#include <cstdint>

struct CInstance;

struct WithIterator {
    CInstance* saved_self = nullptr;
    CInstance* saved_other = nullptr;
    CInstance** targets = nullptr;  // element 0 is null; none when one instance runs
    CInstance** cursor = nullptr;   // one past the next instance to run
};

// The number of instances to run (1 or more), 0 for none, -1 for noone (-4),
// global (-5) and local (-7).
int32_t VM_WithBegin(WithIterator* it, CInstance** self, CInstance** other, int32_t target);
bool VM_WithNext(WithIterator* it, CInstance** self);
void VM_WithEnd(WithIterator* it, CInstance** self, CInstance** other);
// Target arrays are kept for later statements: frees the ones kept (no
// statement may be running).
void VM_WithFreeBuffers();
