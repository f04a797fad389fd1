// Moments are kept in a map by time, so adding one in any order costs a
// search; the stepping reads them by index through a sorted view that an
// edit marks stale and the next read rebuilds. Event records are shared so a
// moment that clears itself (or deletes its time line) while running stays
// alive until it returns.
#include "runner/events/timeline.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "core/system/current_event.h"
#include "runner/datafile/data_reader.h"
#include "runner/events/events.h"
#include "runner/datafile/game_data_state.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/script.h"

namespace {

// The two vectors run in parallel by time line index: loading resizes both, TimeLine_Add pushes to
// both. Slots are never removed or reused while the table stands, so an index held by an instance
// keeps its meaning.
struct TimeLineTable {
    std::vector<std::unique_ptr<CTimeLine>> timelines;  // null: an empty slot
    std::vector<std::string> names;
};

TimeLineTable g_table;
// Counts moments, not rebuilds: refreshing a view of 100 moments adds 100.
int64_t g_moments_rebuilt = 0;

}  // namespace

// Const because the searches call it; only the mutable view changes. Walking the map gives
// ascending times, and times_ and entries_ get one element per moment, so both share one index.
void CTimeLine::Refresh() const
{
    if (!stale_) return;
    g_moments_rebuilt += int64_t(moments_.size());
    times_.clear();
    entries_.clear();
    times_.reserve(moments_.size());
    entries_.reserve(moments_.size());
    // The view points into the map's nodes, which stay put until erased.
    for (const auto& [time, entry] : moments_) {
        times_.push_back(time);
        entries_.push_back(&entry);
    }
    stale_ = false;
}

int64_t TimeLine_MomentsRebuilt() { return g_moments_rebuilt; }

// With a current view of 10 and 20, adding 30 is appended. Adding 15 would shift the index of 20,
// so the view goes stale instead.
void CTimeLine::Extend(std::map<int32_t, MomentEntry>::const_iterator added)
{
    // A moment after every other extends a current view in place, so
    // ascending adds between reads cost no rebuild each.
    if (!stale_ && std::next(added) == moments_.end()) {
        times_.push_back(added->first);
        entries_.push_back(&added->second);
    } else {
        stale_ = true;
    }
}

int32_t CTimeLine::GetMomentTime(int32_t i) const
{
    if (i < 0 || i >= GetMomentCount()) return 0;
    // The ends come from the map, so an edit then a read of the last moment
    // costs no rebuild.
    if (i == 0) return moments_.begin()->first;
    if (i == GetMomentCount() - 1) return moments_.rbegin()->first;
    // Only a moment between the two ends needs the sorted view.
    Refresh();
    return times_[size_t(i)];
}

// Answers a copy, which shares ownership of a loaded event, so it outlives the removal of its
// moment. An index outside the moments gives an empty entry that runs nothing.
MomentEntry CTimeLine::GetMomentEvent(int32_t i) const
{
    Refresh();
    return i >= 0 && i < GetMomentCount() ? *entries_[size_t(i)] : MomentEntry();
}

// For times 10, 20, 30: t = 10 gives 0, 10.5 gives 1 and 31 gives 3, the count. That makes the
// result usable as an exclusive end for a forward run.
int32_t CTimeLine::FindMoment(double t) const
{
    Refresh();
    auto at = std::lower_bound(times_.begin(), times_.end(), t, [](int32_t time, double v) { return time < v; });
    return int32_t(at - times_.begin());
}

// The first time after t, less one. For times 10, 20, 30: t = 20 and t = 25 both give 1, and t = 5
// gives -1, which serves as the exclusive end of a downward run.
int32_t CTimeLine::FindMomentBackwards(double t) const
{
    Refresh();
    auto at = std::upper_bound(times_.begin(), times_.end(), t, [](double v, int32_t time) { return v < time; });
    return int32_t(at - times_.begin()) - 1;
}

int32_t CTimeLine::FindMomentExact(int32_t time) const
{
    // Asking the map first spares a rebuild when the time has no moment, and ensures that the
    // search below lands exactly on it.
    const auto at = moments_.find(time);
    if (at == moments_.end()) return -1;
    Refresh();
    return int32_t(std::lower_bound(times_.begin(), times_.end(), time) - times_.begin());
}

void CTimeLine::AddMomentScript(int32_t time, int32_t script)
{
    const auto [at, added] = moments_.emplace(time, MomentEntry(script));
    if (added) Extend(at);
}

bool CTimeLine::SetMomentScript(int32_t time, int32_t script)
{
    const auto at = moments_.find(time);
    if (at == moments_.end()) return false;
    // The entry is replaced inside its map node, so neither its time nor its address changes and
    // the view stays valid.
    at->second = script;
    return true;
}

void CTimeLine::DeleteMoment(int32_t time)
{
    // Erasing frees the node the view points to, so the pointer must be dropped or the view marked
    // stale before the next indexed read. Deleting 20 from 10, 20, 30 also moves 30 from index 2
    // to 1.
    if (moments_.erase(time) == 0) return;
    // The last one leaves the view as it was, less its end.
    if (!stale_ && !times_.empty() && times_.back() == time) {
        times_.pop_back();
        entries_.pop_back();
    } else {
        stale_ = true;
    }
}

void CTimeLine::Clear()
{
    moments_.clear();
    times_.clear();
    entries_.clear();
    // An empty view matches an empty map, so ascending appends after this extend it in place.
    stale_ = false;
}

void CTimeLine::AppendMoment(int32_t time, MomentEntry entry)
{
    // The hinted insert does not tell whether it added anything, so the size does: a time already
    // present keeps its old entry and leaves the view alone.
    const size_t before = moments_.size();
    const auto at = moments_.emplace_hint(moments_.end(), time, std::move(entry));
    if (moments_.size() != before) Extend(at);
}

// Script moments and empty entries are skipped. The running-event context names the moment being
// compiled; the caller sets the time line's index in it and restores it afterwards.
bool CTimeLine::Compile()
{
    for (auto& [time, entry] : moments_) {
        auto* event = std::get_if<std::shared_ptr<CEvent>>(&entry);
        if (event == nullptr || *event == nullptr) continue;
        CurrentEvent.type = EVENT_TYPE_TIMELINE;
        CurrentEvent.number = time;
        if (!(*event)->Compile()) return false;
    }
    return true;
}

namespace {

// The code id of an action list (count, then action record offsets; word 8
// of the first record): -1 for an empty list, nullopt after a fault.
std::optional<int32_t> ReadActionList(DataReader& r, uint64_t at)
{
    // The bounds are tested first so that the unsigned subtraction cannot wrap.
    if (at < r.begin() || at > r.end() || r.end() - at < 4) {
        r.Fail(at, "time line action list lies outside TMLN");
        return std::nullopt;
    }
    const RecordList actions = r.List(at);
    if (!r.ok()) return std::nullopt;
    if (actions.count == 0) return -1;
    const uint64_t action = r.U32(actions.entries);
    const uint64_t word8 = action + 8 * 4;
    // Word 8 starts 32 bytes into the record and takes 4, so the record needs 36 bytes before the
    // end of the chunk.
    if (action < r.begin() || word8 + 4 > r.end()) {
        r.Fail(actions.entries, "time line action record lies outside TMLN");
        return std::nullopt;
    }
    const int64_t code_count = GameData_CodeCount();
    // Without a code count there is nothing to check the id against, and the word is taken as it
    // stands.
    const int32_t code_id = code_count > 0 ? r.Index(word8, code_count, "time line code id") : int32_t(r.U32(word8));
    if (!r.ok()) return std::nullopt;
    return code_id;
}

bool LoadTimeLine(DataReader& r, CTimeLine& timeline, uint64_t record, uint32_t index)
{
    constexpr uint64_t kPairSize = 8;
    if (record < r.begin() || record > r.end() || r.end() - record < 8)
        return r.Fail(record, "time line %u lies outside TMLN", index);
    const uint32_t count = r.U32(record + 4);
    const uint64_t pairs = record + 8;
    // Checks the count before any pair is read: 20 bytes left hold two pairs, so a count of 3
    // fails.
    if ((r.end() - pairs) / kPairSize < count)
        return r.Fail(record + 4, "time line %u has %u moments, more than TMLN holds", index, count);
    timeline.Clear();
    // Wider than a moment's time, so even INT32_MIN passes as the first one.
    int64_t last = INT64_MIN;
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t at = pairs + uint64_t(k) * kPairSize;
        const int32_t time = int32_t(r.U32(at));
        // The searches rely on strictly ascending times.
        if (int64_t(time) <= last)
            return r.Fail(at, "time line %u: moment %u at step %d is not after the one before", index, k, time);
        last = time;
        const std::optional<int32_t> code_id = ReadActionList(r, r.U32(at + 4));
        if (!code_id) return false;
        auto event = std::make_shared<CEvent>();
        event->Load(*code_id);
        timeline.AppendMoment(time, std::move(event));
    }
    return r.ok();
}

bool Exists(int32_t index)
{
    return index >= 0 && size_t(index) < g_table.timelines.size() && g_table.timelines[size_t(index)] != nullptr;
}

}  // namespace

void TimeLine_Init() { g_table = TimeLineTable(); }

bool TimeLine_Load(DataReader& r)
{
    TimeLine_Init();
    const RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    g_table.timelines.resize(list.count);
    g_table.names.resize(list.count);
    for (uint32_t i = 0; i < list.count && r.ok(); ++i) {
        const uint64_t record = r.Entry(list, i);
        // An empty slot keeps its place with a null time line and an empty name, so later indexes
        // match the file.
        if (record == 0) continue;
        const char* name = r.StringAt(record);
        if (!r.ok()) return false;
        auto timeline = std::make_unique<CTimeLine>();
        if (!LoadTimeLine(r, *timeline, record, i)) return false;
        g_table.timelines[i] = std::move(timeline);
        g_table.names[i] = name != nullptr ? name : "";
    }
    return r.ok();
}

bool TimeLine_Prepare()
{
    const EventContext saved = CurrentEvent;
    bool ok = true;
    for (size_t i = 0; i < g_table.timelines.size() && ok; ++i) {
        if (g_table.timelines[i] == nullptr) continue;
        // For time line code, objectIndex carries the time line's index, as it does in
        // TimeLine_PerformMoment.
        CurrentEvent.objectIndex = int32_t(i);
        ok = g_table.timelines[i]->Compile();
    }
    CurrentEvent = saved;
    return ok;
}

// Counts slots, empty ones included, so it is also the index the next TimeLine_Add gives.
int32_t TimeLine_Number() { return int32_t(g_table.timelines.size()); }

bool TimeLine_Exists(int32_t index) { return Exists(index); }

// The pointer lasts until the slot is deleted or the table is replaced; adding time lines moves
// only the owning pointers, not the objects.
CTimeLine* TimeLine_Get(int32_t index) { return Exists(index) ? g_table.timelines[size_t(index)].get() : nullptr; }

const char* TimeLine_GetName(int32_t index)
{
    return Exists(index) ? g_table.names[size_t(index)].c_str() : "<undefined>";
}

int32_t TimeLine_Find(const char* name)
{
    if (name == nullptr) return -1;
    // Empty slots are passed over, or their cleared names would match a search for "". Among equal
    // names the lowest index wins.
    for (size_t i = 0; i < g_table.timelines.size(); ++i)
        if (g_table.timelines[i] != nullptr && g_table.names[i] == name) return int32_t(i);
    return -1;
}

int32_t TimeLine_Add()
{
    const int32_t index = TimeLine_Number();
    char name[40];
    std::snprintf(name, sizeof name, "__newtimeline%d", index);
    g_table.timelines.push_back(std::make_unique<CTimeLine>());
    g_table.names.emplace_back(name);
    return index;
}

bool TimeLine_Delete(int32_t index)
{
    if (!Exists(index)) return false;
    g_table.timelines[size_t(index)].reset();
    g_table.names[size_t(index)].clear();
    return true;
}

void TimeLine_FreeAll() { g_table = TimeLineTable(); }

void TimeLine_PerformMoment(int32_t timeline, int32_t moment, CInstance* self, CInstance* other)
{
    if (Run_State().room_command != ROOM_COMMAND_NONE) return;
    const CTimeLine* t = TimeLine_Get(timeline);
    if (t == nullptr || moment < 0 || moment >= t->GetMomentCount()) return;
    // A copy: the moment may delete itself or its time line while it runs.
    const MomentEntry entry = t->GetMomentEvent(moment);
    const EventContext saved = CurrentEvent;
    CurrentEvent.type = EVENT_TYPE_TIMELINE;
    // Everything needed from t is read before the code runs, as t may be gone afterwards.
    CurrentEvent.number = t->GetMomentTime(moment);
    CurrentEvent.objectIndex = timeline;
    if (const int32_t* script = std::get_if<int32_t>(&entry)) {
        RValue result = RValue_MakeReal(0.0);
        Script_Perform(*script, self, other, 0, &result, nullptr);
        RValue_Free(&result);
    } else if (const auto* event = std::get_if<std::shared_ptr<CEvent>>(&entry); event && *event) {
        (*event)->Execute(self, other);
    }
    CurrentEvent = saved;
}

namespace {

// Runs moments first..end-1 upwards, or first down to end+1, while the time
// line still exists.
void RunMoments(CInstance* i, int32_t index, int32_t first, int32_t end, int32_t step)
{
    // The bounds were found before the first moment ran. If a moment removes others, indexes past
    // the new count are turned away by TimeLine_PerformMoment.
    for (int32_t m = first; step > 0 ? m < end : m > end; m += step) {
        if (!TimeLine_Exists(index)) return;
        TimeLine_PerformMoment(index, m, i, i);
    }
}

void StepInstance(CInstance* i)
{
    const int32_t index = i->timeline_index;
    const CTimeLine* t = TimeLine_Get(index);
    if (t == nullptr || t->GetMomentCount() == 0) return;
    // Position and speed are taken once, so a moment that changes them does not alter which
    // moments run in this step.
    const float p = i->timeline_position, s = i->timeline_speed;
    const float ahead = p + s;
    if (s > 0) {
        // Runs the moments in [p, p + s). With times 0, 5, 10, position 5 and speed 5, the indexes
        // are 1 to 2: only moment 5 runs, and 10 waits for the next step.
        RunMoments(i, index, t->FindMoment(p), t->FindMoment(ahead), 1);
    } else if (s < 0) {
        // Symmetric with the forward case: the moments in (p + s, p].
        RunMoments(i, index, t->FindMomentBackwards(p), t->FindMomentBackwards(ahead), -1);
    } else {
        // At speed 0 only a position set by other code moves the time line: going from 3 to 8 runs
        // a moment at 5. A move backwards gives an empty range.
        RunMoments(i, index, t->FindMoment(i->timeline_position_previous), t->FindMoment(p), 1);
    }
    // A position set by a moment's code stands; otherwise the step advances it.
    if (i->timeline_position == p) i->timeline_position = ahead;
    i->timeline_position_previous = p;
    // Looked up again, since the moments may have deleted the time line or given the instance
    // another.
    const CTimeLine* now = TimeLine_Get(i->timeline_index);
    if (!i->timeline_loop || now == nullptr || now->GetMomentCount() == 0) return;
    const float last = float(now->GetMomentTime(now->GetMomentCount() - 1));
    // Strictly past the end, because a position equal to the last time has not run that moment
    // yet. With the last at 10 and speed 1, position 10 stays, runs the moment next step, reaches
    // 11 and returns to 0.
    if (s >= 0 && i->timeline_position > last) i->timeline_position = 0.0f;
    else if (s < 0 && i->timeline_position < 0.0f) i->timeline_position = last;
}

}  // namespace

void Event_HandleTimelines()
{
    RunRoom* room = Run_State().room;
    if (room == nullptr) return;
    // Instances created by moments during this pass get a newer stamp, so they wait for the next
    // one.
    const uint64_t stamp = Instance_TakePassStamp();
    for (CInstance* i = room->instances.head; i != nullptr;) {
        // Taken before the moments run, since their code may change this instance's place in the
        // list.
        CInstance* next = i->next;
        if (Event_Eligible(i, stamp) && i->timeline_running && i->timeline_index >= 0) StepInstance(i);
        i = next;
    }
}
