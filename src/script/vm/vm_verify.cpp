#include "script/vm/vm_verify.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>

namespace {

constexpr int32_t kUnreached = -1;
constexpr int32_t kTried = -2;  // a failed walk passed here: no entry, no join

const char* insn_name(const VMInsn& in) { return VM_OpcodeName(VM_TopByte(in.word)); }

const char* take_name(uint8_t kind) { return kind == VMK_CONDITION ? "an int32 or a bool" : VM_KindName(kind); }

struct Walker {
    Walker(const std::vector<VMInsn>& i, const std::vector<VMEffect>& e, const std::vector<std::array<int32_t, 2>>& t,
           VMVerified& o, int32_t n)
        : insns(i), effects(e), tryEdges(t), out(o), count(n),
          itemLimit(size_t(4096) + size_t(n) * VM_SHAPE_ITEMS_PER_INSN), owner(size_t(n) + 1, -1), queued(size_t(n), 0)
    {
    }

    const std::vector<VMInsn>& insns;
    const std::vector<VMEffect>& effects;
    const std::vector<std::array<int32_t, 2>>& tryEdges;
    VMVerified& out;
    int32_t count;
    size_t itemLimit;
    std::vector<int32_t> owner;
    std::vector<uint8_t> queued;
    std::vector<int32_t> work;
    std::vector<int32_t> touched;  // what the current walk reached first
    int32_t walk = 0;
    bool failed = false;
    bool quiet = false;

    bool Fail(int32_t at, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        failed = true;
        if (quiet) return false;
        out.badOffset = at < count ? insns[size_t(at)].offset : (count > 0 ? insns[size_t(count - 1)].offset : 0);
        va_list args;
        va_start(args, format);
        std::vsnprintf(out.error, sizeof out.error, format, args);
        va_end(args);
        return false;
    }

    const VMStackItem& Item(int32_t shape) const { return out.shapes[shape]; }

    bool Push(int32_t at, int32_t* shape, uint8_t kind)
    {
        *shape = out.shapes.Push(*shape, kind);
        const int32_t depth = Item(*shape).depth;
        if (depth > out.maxDepth) out.maxDepth = depth;
        if (depth > VM_MAX_CODE_DEPTH) return Fail(at, "%s makes the stack deeper than %d bytes", insn_name(insns[size_t(at)]), VM_MAX_CODE_DEPTH);
        if (out.shapes.items.size() > itemLimit) return Fail(at, "%s: the stack shapes grow past what can be checked", insn_name(insns[size_t(at)]));
        return true;
    }

    // Reads the top item as `kind`; `shape` becomes the one under it.
    bool Read(int32_t at, int32_t* shape, uint8_t kind)
    {
        const VMStackItem& top = Item(*shape);
        const VMInsn& in = insns[size_t(at)];
        if (*shape == 0) return Fail(at, "%s takes more than the stack holds", insn_name(in));
        const bool fits = top.kind == kind || (kind == VMK_CONDITION && (top.kind == VMK_INT32 || top.kind == VMK_BOOL));
        if (!fits) {
            if (top.kind == VMK_MIXED)
                return Fail(at, "%s reads an item whose kind differs on the paths that meet before it", insn_name(in));
            return Fail(at, "%s reads %s where the stack holds %s", insn_name(in), take_name(kind), VM_KindName(top.kind));
        }
        *shape = top.below;
        return true;
    }

    // Takes whole items worth `bytes` off the top into `taken` (top first).
    bool Drop(int32_t at, int32_t* shape, int32_t bytes, std::vector<uint8_t>* taken)
    {
        const int32_t floor = Item(*shape).depth - bytes;
        if (floor < 0) return Fail(at, "%s takes more than the stack holds", insn_name(insns[size_t(at)]));
        while (Item(*shape).depth > floor) {
            if (taken != nullptr) taken->push_back(Item(*shape).kind);
            *shape = Item(*shape).below;
        }
        if (Item(*shape).depth != floor) return Fail(at, "%s splits a stack item", insn_name(insns[size_t(at)]));
        return true;
    }

    // pop.e: the top item of the second type sinks under the next n bytes,
    // then the stack rises; n and the rise are four times signed bytes.
    // Compilers rise over nothing (the swap forms); a rise may drop plain
    // numbers only, as it releases nothing: a value, string or
    // with-statement dropped that way would never be given back.
    bool Rearrange(int32_t at, int32_t* shape, int32_t* keep)
    {
        const VMInsn& in = insns[size_t(at)];
        const int32_t n = 4 * int32_t(int8_t(in.word & 0xFF));
        const int32_t rise = 4 * int32_t(int8_t((in.word >> 8) & 0xFF));
        if (n < 0 || rise < 0) return Fail(at, "%s moves the stack below its top", insn_name(in));
        const uint8_t kind = VM_KindOfType(in.t2);
        int32_t s = *shape;
        if (kind != VMK_NONE && !Read(at, &s, kind)) return false;
        std::vector<uint8_t> moved;
        if (!Drop(at, &s, n, &moved)) return false;
        *keep = s;
        if (kind != VMK_NONE && !Push(at, &s, kind)) return false;
        for (auto k = moved.rbegin(); k != moved.rend(); ++k)
            if (!Push(at, &s, *k)) return false;
        std::vector<uint8_t> dropped;
        if (!Drop(at, &s, rise, &dropped)) return false;
        for (uint8_t k : dropped)
            if (VM_KindHolds(k)) return Fail(at, "%s drops %s as the stack rises", insn_name(in), VM_KindName(k));
        if (Item(s).depth < Item(*keep).depth) *keep = s;
        *shape = s;
        return true;
    }

    // The shapes after instruction `at`: on going on and on its jump; and
    // the shape under what it takes.
    bool Apply(int32_t at, int32_t* fall, int32_t* jump)
    {
        const VMInsn& in = insns[size_t(at)];
        const VMEffect& fx = effects[size_t(at)];
        const int32_t before = out.states[size_t(at)];
        int32_t s = before, keep = before;
        switch (fx.form) {
        case VMEffect::DUP: {
            const uint8_t kind = VM_KindOfType(in.t1);
            for (int32_t k = 0, probe = s; k < in.k.i; ++k)
                if (!Read(at, &probe, kind)) return false;
            for (int32_t k = 0; k < in.k.i; ++k)
                if (!Push(at, &s, kind)) return false;
            break;
        }
        case VMEffect::SWAP: {
            const int32_t items = int32_t(in.word & 15) + int32_t((in.word >> 4) & 15);
            for (int32_t k = 0; k < items; ++k)
                if (!Read(at, &keep, VMK_VARIABLE)) return false;
            break;  // variables past variables: the kinds stay
        }
        case VMEffect::REARRANGE:
            if (!Rearrange(at, &s, &keep)) return false;
            break;
        default:
            for (int32_t t = 0; t < fx.takeCount; ++t)
                for (int32_t k = 0; k < fx.takes[t].count; ++k)
                    if (!Read(at, &s, fx.takes[t].kind)) return false;
            keep = s;
            if (fx.gives != VMK_NONE && !Push(at, &s, fx.gives)) return false;
            break;
        }
        out.keeps[size_t(at)] = keep;
        *fall = s;
        *jump = fx.jumpKeeps ? before : s;
        return true;
    }

    // The lowest instruction first: a forward join is complete before the
    // code after it is walked, as a pass in code order would have it.
    void Queue(int32_t at)
    {
        if (at >= count || queued[size_t(at)]) return;
        queued[size_t(at)] = 1;
        work.push_back(at);
        std::push_heap(work.begin(), work.end(), std::greater<int32_t>());
    }

    // Control reaches `at` from `from` with `shape`.
    bool Reach(int32_t from, int32_t at, int32_t shape)
    {
        int32_t& state = out.states[size_t(at)];
        const VMInsn& in = insns[size_t(from)];
        if (state == kUnreached) {
            state = shape;
            owner[size_t(at)] = walk;
            touched.push_back(at);
            Queue(at);
            return true;
        }
        if (state == kTried) return Fail(from, "%s leads into code that failed its check", insn_name(in));
        bool changed = false;
        const int32_t joined = out.shapes.Join(state, shape, &changed);
        if (joined == -1) return Fail(from, "%s: stack depths differ where paths meet", insn_name(in));
        if (joined < 0) return Fail(from, "%s: a value, string or with-statement meets another kind where paths meet", insn_name(in));
        if (!changed) return true;
        if (owner[size_t(at)] != walk)
            return Fail(from, "%s leads into code entered elsewhere with another stack", insn_name(in));
        state = joined;
        Queue(at);
        return true;
    }

    bool Run(int32_t seed)
    {
        failed = false;
        touched.assign(1, seed);
        out.states[size_t(seed)] = 0;
        owner[size_t(seed)] = walk;
        Queue(seed);
        while (!failed && !work.empty()) {
            std::pop_heap(work.begin(), work.end(), std::greater<int32_t>());
            const int32_t at = work.back();
            work.pop_back();
            queued[size_t(at)] = 0;
            const VMEffect& fx = effects[size_t(at)];
            int32_t fall = 0, jump = 0;
            if (!Apply(at, &fall, &jump)) break;
            if (fx.falls && !Reach(at, at + 1, fall)) break;
            if (fx.jumps && !Reach(at, insns[size_t(at)].target, jump)) break;
            for (int32_t edge : tryEdges[size_t(at)]) {
                if (edge < 0) continue;
                // The two arguments of the hook give way to the thrown value.
                int32_t shape = out.states[size_t(at)];
                if (!Read(at, &shape, VMK_VARIABLE) || !Read(at, &shape, VMK_VARIABLE) ||
                    !Push(at, &shape, VMK_VARIABLE) || !Reach(at, edge, shape))
                    break;
            }
        }
        for (int32_t at : work) queued[size_t(at)] = 0;
        work.clear();
        return !failed;
    }
};

}  // namespace

void VM_Verify(const std::vector<VMInsn>& insns, const std::vector<VMEffect>& effects,
               const std::vector<std::array<int32_t, 2>>& tryEdges, VMVerified* out)
{
    const int32_t count = int32_t(insns.size());
    out->states.assign(size_t(count) + 1, kUnreached);
    out->keeps.assign(size_t(count) + 1, kUnreached);
    out->entries.assign(size_t(count) + 1, 0);
    out->ok = true;
    if (count == 0) {
        out->states[0] = 0;
        return;
    }
    Walker w(insns, effects, tryEdges, *out, count);
    if (!w.Run(0)) {
        out->ok = false;
        return;
    }
    out->entries[0] = 1;
    // Code no path reaches (functions of a shared block, entered at their
    // own offsets) is walked from an empty stack; where such a walk fails,
    // its code stays unchecked and nothing may enter there.
    w.quiet = true;
    for (int32_t seed = 1; seed < count; ++seed) {
        if (out->states[size_t(seed)] != kUnreached) continue;
        const size_t items = out->shapes.items.size();
        ++w.walk;
        if (w.Run(seed)) {
            out->entries[size_t(seed)] = 1;
            continue;
        }
        for (int32_t at : w.touched) {
            out->states[size_t(at)] = at < count ? kTried : kUnreached;  // the end stays open to every walk
            out->keeps[size_t(at)] = kUnreached;
        }
        out->shapes.items.resize(items);
    }
    for (int32_t& state : out->states)
        if (state == kTried) state = kUnreached;
}
