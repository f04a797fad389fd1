// Time lines: assets listing moments (step counts), each with code to run
// when an instance's time line position passes it. The table (assets read
// from TMLN plus time lines made at run time), CTimeLine with its moments
// kept in ascending time order, the moment searches of the stepping, and the
// pass that steps every instance running a time line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class DataReader;
struct CEvent;
struct CInstance;

// A moment's code: a script (by index) added at run time, or the event
// record loaded with the time line.
using MomentEntry = std::variant<std::monostate, int32_t, std::shared_ptr<CEvent>>;

class CTimeLine {
public:
    CTimeLine() = default;
    // A copy builds its own view: the original's points into the original.
    CTimeLine(const CTimeLine& other) : moments_(other.moments_), stale_(true) {}
    CTimeLine& operator=(const CTimeLine& other)
    {
        moments_ = other.moments_;
        stale_ = true;
        return *this;
    }

    int32_t GetMomentCount() const { return int32_t(moments_.size()); }
    // 0 for i outside the moments.
    int32_t GetMomentTime(int32_t i) const;
    MomentEntry GetMomentEvent(int32_t i) const;

    // The first moment at or after t; the count when none.
    int32_t FindMoment(double t) const;
    // The last moment at or before t; -1 when none.
    int32_t FindMomentBackwards(double t) const;
    int32_t FindMomentExact(int32_t time) const;  // [for tests]

    // A new moment running the script; nothing when the time has a moment.
    void AddMomentScript(int32_t time, int32_t script);
    // The moment at exactly that time runs the script instead of its code;
    // false when the time has no moment.
    bool SetMomentScript(int32_t time, int32_t script);
    // Removes the moment at exactly that time, if any.
    void DeleteMoment(int32_t time);
    void Clear();
    // Adds a moment; the loader's come in ascending order, each at the end.
    void AppendMoment(int32_t time, MomentEntry entry);
    bool Compile();

private:
    // The index view of the moments, rebuilt after an edit when next read.
    void Refresh() const;
    // Keeps the view current after a moment is added.
    void Extend(std::map<int32_t, MomentEntry>::const_iterator added);

    std::map<int32_t, MomentEntry> moments_;
    mutable std::vector<int32_t> times_;  // strictly ascending
    mutable std::vector<const MomentEntry*> entries_;
    mutable bool stale_ = false;
};

// Moments copied into rebuilt views since the process started: a test of
// what an edit costs reads it before and after.
int64_t TimeLine_MomentsRebuilt();  // [for tests]

// The table, emptied before the chunks are read.
void TimeLine_Init();
// The TMLN reader: count, then count record offsets (0: empty slot); a
// record is {name, moment count n, n pairs {time, action list offset}}, and
// word 8 of an action list's first record is the moment's code id.
bool TimeLine_Load(DataReader& chunk);
// Compiles every time line at game preparation; false on the first failure.
bool TimeLine_Prepare();
int32_t TimeLine_Number();
bool TimeLine_Exists(int32_t index);
CTimeLine* TimeLine_Get(int32_t index);
const char* TimeLine_GetName(int32_t index);  // "<undefined>" when none
int32_t TimeLine_Find(const char* name);      // -1 when none
// A new empty time line named "__newtimeline<index>"; answers its index.
int32_t TimeLine_Add();
// Empties the slot; every other time line keeps its index.
bool TimeLine_Delete(int32_t index);
void TimeLine_FreeAll();

// Runs one moment for an instance with the time line running-event context;
// nothing while a room change is pending or for a missing moment.
void TimeLine_PerformMoment(int32_t timeline, int32_t moment, CInstance* self, CInstance* other);
// The step's time line pass over the current room's live instances.
void Event_HandleTimelines();
