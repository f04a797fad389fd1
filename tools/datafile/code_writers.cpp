// Chains are written front to back: each referring operand holds the distance
// to the next reference of its name (the last holds 0), with the reference
// word's flag bits kept above it.
#include "code_writers.h"

#include <map>
#include <stdexcept>

#include "runner/datafile/data_layout.h"
#include "script/code/bytecode.h"
#include "writer.h"

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& message)
{
    throw std::runtime_error(where + ": " + message);
}

// One VARI or FUNC record: its name (and kind) and the instruction words,
// as file offsets, that refer to it.
struct ChainRecord {
    std::string name;
    AsmVariableKind kind = AsmVariableKind::Instance;
    int32_t scope = 0, id = 0;
    // Filled entry by entry, so WriteChain can store the difference between neighbouring offsets.
    // May stay empty for the reserved members, which are listed even when no code uses them.
    std::vector<uint32_t> references;
};

// Goes through owner, so a sharing entry yields the offset of the block it starts inside.
// Meaningful only after WriteCodeChunk has filled owner and block_at.
uint32_t EntryBase(const CodeBuild& b, size_t entry) { return b.block_at[size_t(b.owner[entry])]; }

// The names of the member ids the object runtime reserves: a function's
// prototype and an array's element store.
const char* const kReservedMembers[] = {"prototype", "[[ElementStore]]"};

// Records in the order their names first appear, entry by entry; in an
// object-runtime game the reserved members come first.
std::vector<ChainRecord> VariableRecords(const CodeBuild& b)
{
    std::vector<ChainRecord> records;
    // The key is kind, name and local slot. In the old format kind and slot are both 0, so one
    // name gives one record however it is scoped.
    std::map<std::tuple<int, std::string, int32_t>, size_t> index;
    int32_t globals = 0, instances = 0;
    const bool members = b.new_format && b.object_runtime;
    if (members) {
        for (const char* name : kReservedMembers) {
            // Indexed under the key an ordinary instance variable would get, so a script's own use
            // of "prototype" joins this record instead of creating a second one. The two names
            // take ids 0 and 1 and the first other member gets 2.
            index.emplace(std::make_tuple(int(AsmVariableKind::Instance), std::string(name), 0), records.size());
            records.push_back({name, AsmVariableKind::Instance, -1, instances++, {}});
        }
    }
    for (size_t e = 0; e < b.code.size(); ++e) {
        for (const AsmVariableRef& v : b.code[e].variables) {
            // With the object runtime a global and an instance variable of the same name fold into
            // one record, one id and one chain.
            const AsmVariableKind as = members && v.kind == AsmVariableKind::Global ? AsmVariableKind::Instance : v.kind;
            const int kind = b.new_format ? int(as) : 0;
            // Locals are told apart by slot as well as name: "i" in slot 0 of two entries shares a
            // record, while "i" in slot 1 gets another.
            const int32_t slot = b.new_format && v.kind == AsmVariableKind::Local ? v.slot : 0;
            auto key = std::make_tuple(kind, v.name, slot);
            auto found = index.find(key);
            if (found == index.end()) {
                ChainRecord r;
                r.name = v.name;
                r.kind = as;
                // Globals and instances are numbered by separate counters in order of first use, a
                // local's id is its slot, and LookUp has a fixed pair. Scope and id reach the file
                // only in the new format.
                switch (as) {
                case AsmVariableKind::Global: r.scope = -5, r.id = globals++; break;
                case AsmVariableKind::Instance: r.scope = -1, r.id = instances++; break;
                case AsmVariableKind::Local: r.scope = -7, r.id = v.slot; break;
                case AsmVariableKind::LookUp: r.scope = -6, r.id = -6; break;
                }
                found = index.emplace(key, records.size()).first;
                records.push_back(r);
            }
            // The instruction field is a byte offset inside the block: a block at 1000 and an
            // instruction at 8 give reference 1008, whose operand word is at 1012.
            records[found->second].references.push_back(EntryBase(b, e) + v.instruction);
        }
    }
    return records;
}

std::vector<ChainRecord> FunctionRecords(const CodeBuild& b)
{
    std::vector<ChainRecord> records;
    std::map<std::string, size_t> index;
    for (size_t e = 0; e < b.code.size(); ++e) {
        for (const AsmFunctionRef& f : b.code[e].functions) {
            auto found = index.find(f.name);
            if (found == index.end()) {
                found = index.emplace(f.name, records.size()).first;
                // The record is created just before its first reference is added, so no function
                // record stays without references; WriteFunctionChunk relies on that when it calls
                // front().
                records.push_back({f.name, AsmVariableKind::Instance, 0, 0, {}});
            }
            records[found->second].references.push_back(EntryBase(b, e) + f.instruction);
        }
    }
    return records;
}

// The operand word of a reference as the assembler left it.
uint32_t OperandAt(const CodeBuild& b, uint32_t reference)
{
    for (size_t e = 0; e < b.code.size(); ++e) {
        // A sharing entry has no words of its own, and its references belong to the owner, so only
        // owners are searched.
        if (b.owner[e] != int32_t(e)) continue;
        const uint32_t base = b.block_at[e];
        const uint32_t size = uint32_t(b.code[e].words.size()) * 4;
        // The operand is the word after the instruction. With base 1000, six words and reference
        // 1008, the test is 1000 <= 1012 < 1024 and the result is word 3.
        if (reference + 4 >= base && reference + 4 < base + size) return b.code[e].words[(reference + 4 - base) / 4];
    }
    throw std::logic_error("a reference outside the written code");
}

// Patches the operand words already written in CODE. Bits in keep_mask come from the assembler's
// operand and the rest from the distance. References 1000, 1024 and 1100 get distances 24, 76 and
// 0; since each operand follows its instruction by 4 bytes, the distances between operands are the
// same.
void WriteChain(DataFileWriter& w, const CodeBuild& b, const ChainRecord& r, uint32_t keep_mask)
{
    for (size_t k = 0; k < r.references.size(); ++k) {
        const uint32_t next = k + 1 < r.references.size() ? r.references[k + 1] - r.references[k] : 0;
        w.Patch(r.references[k] + 4, (OperandAt(b, r.references[k]) & keep_mask) | (next & ~keep_mask));
    }
}

// Collects the byte position at which each line starts, so line L is at index L - 1: "ab\ncd"
// gives 0 and 3. Empty text still has one line, and a final newline adds a start equal to the
// text's size.
size_t Lines(const std::string& text, std::vector<uint32_t>* starts)
{
    starts->assign(1, 0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts->push_back(uint32_t(i + 1));
    return starts->size();
}

}  // namespace

// A linear search that returns the first match, so when names repeat the lowest index is used.
int32_t CodeBuild_Find(const CodeBuild& build, const std::string& name)
{
    for (size_t i = 0; i < build.specs.size(); ++i)
        if (build.specs[i].name == name) return int32_t(i);
    return -1;
}

// Assembles the entries, resolves sharing, then writes. It must run before the VARI, FUNC and
// debug writers, which read the code, owner and block_at filled here.
void WriteCodeChunk(DataFileWriter& w, CodeBuild& b)
{
    const size_t n = b.specs.size();
    if (n == 0) {
        w.EmptyChunk(tags::CODE);
        return;
    }
    b.code.assign(n, AssembledCode());
    b.owner.assign(n, 0);
    b.block_at.assign(n, 0);
    b.start.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const CodeEntrySpec& s = b.specs[i];
        // Each entry owns itself until the next loop finds a block it shares.
        b.owner[i] = int32_t(i);
        // Sharing entries wait for a second loop, because the label they start at is known only
        // once the owner is assembled, and the owner may come later in the list.
        if (!s.shares.empty()) continue;
        AsmContext context;
        context.where = s.where;
        context.string_index = [&w](const std::string& text) { return w.StringIndex(text); };
        context.object_index = b.object_index;
        context.locals = s.local_names;
        b.code[i] = Assemble(s.text, context);
        if (!b.new_format) {
            for (const AsmVariableRef& v : b.code[i].variables) {
                // v.instruction counts bytes, so dividing by 4 gives the instruction word and
                // adding 1 its operand. Old chains use the '!' bit as part of the distance, so the
                // mark could not survive there.
                const uint32_t ref = b.code[i].words[v.instruction / 4 + 1];
                if (ref & VM_REF_NOT_CONFIGURABLE) Fail(s.where, "the old format cannot mark a variable '!'");
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const CodeEntrySpec& s = b.specs[i];
        if (s.shares.empty()) continue;
        if (!b.new_format) Fail(s.where, "shared code blocks need byte-code version 15 or later");
        const int32_t owner = CodeBuild_Find(b, s.shares);
        if (owner < 0) Fail(s.where, "no code entry '" + s.shares + "' to share");
        // Sharing is limited to one step: an owner must own itself. That is why owner[i] can be
        // used directly, without following it further.
        if (!b.specs[size_t(owner)].shares.empty()) Fail(s.where, "'" + s.shares + "' shares a block itself");
        auto label = b.code[size_t(owner)].labels.find(s.at);
        if (label == b.code[size_t(owner)].labels.end()) Fail(s.where, "'" + s.shares + "' has no label '" + s.at + "'");
        // A label may stand after the last instruction, but an entry cannot start there: for six
        // words, offset 24 is refused and 20 is still accepted.
        if (label->second >= b.code[size_t(owner)].words.size() * 4)
            Fail(s.where, "label '" + s.at + "' is at the end of '" + s.shares + "'");
        b.owner[i] = owner;
        b.start[i] = label->second;
    }

    w.BeginChunk(tags::CODE);
    DataFileWriter::List list = w.BeginList(uint32_t(n));
    // Remembers where each entry's block-offset field sits, as the blocks are written only after
    // the whole list of records.
    std::vector<uint32_t> relative(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const CodeEntrySpec& s = b.specs[i];
        const AssembledCode& code = b.code[size_t(b.owner[i])];
        w.PlaceRecord(list, uint32_t(i));
        w.Str(s.name);
        // The length is that of the whole block, also for an entry that starts part-way in; the
        // disassembler recognises sharing by equal block address and length.
        w.U32(uint32_t(code.words.size() * 4));
        if (b.new_format) {
            // Takes the larger of the declared count and what the assembler found. A sharing entry
            // has no assembled locals, so its declared count alone decides.
            const size_t locals = std::max<size_t>(size_t(s.locals), b.code[i].locals.size());
            if (locals > 0xFFFF) Fail(s.where, "too many locals");
            w.U16(uint16_t(locals));
            // Packs arguments into the low 13 bits and flags into the top 3: 2 arguments with
            // flags 1 become 0x2002. A larger argument count would spill into the flags.
            w.U16(uint16_t(uint32_t(s.arguments) | uint32_t(s.flags) << 13));
            relative[i] = w.Reserve();
            w.U32(b.start[i]);
        } else {
            // In the old format the words follow the entry's length directly, so the block's
            // offset is known at once and needs no patching.
            b.block_at[i] = w.Position();
            // Steps by instruction, not by word: only instruction words are renumbered, and an
            // operand treated as one would be corrupted. The word count stays the same, so offsets
            // from the assembler still hold.
            for (size_t k = 0; k < code.words.size();) {
                const uint32_t word = code.words[k];
                uint32_t old;
                if (!VM_UnmapToOldWord(word, &old)) {
                    int line = 0;
                    // Finds the source line for the message by the instruction's byte offset; it
                    // stays 0 when the line table has no such offset.
                    for (auto [offset, number] : code.lines)
                        if (offset == k * 4) line = int(number);
                    Fail(s.where + " line " + std::to_string(line),
                         std::string("'") + VM_OpcodeName(VM_TopByte(word)) +
                             "' has no form in byte code before version 15");
                }
                w.U32(old);
                const size_t operand = (VM_InstructionSize(word) - 4) / 4;
                for (size_t m = 1; m <= operand && k + m < code.words.size(); ++m) w.U32(code.words[k + m]);
                k += 1 + operand;
            }
        }
    }
    // New-format blocks come after the records, one per owner, which is what lets several records
    // point at the same block.
    if (b.new_format) {
        for (size_t i = 0; i < n; ++i) {
            if (b.owner[i] != int32_t(i)) continue;
            b.block_at[i] = w.Position();
            for (uint32_t word : b.code[i].words) w.U32(word);
        }
        // The stored offset counts from the field itself: a field at 100 and a block at 500 give
        // 400. It needs its own loop, since a sharing entry may come before its owner.
        for (size_t i = 0; i < n; ++i) w.Patch(relative[i], b.block_at[size_t(b.owner[i])] - relative[i]);
    }
    w.EndChunk();
}

// Writes one record per name and then links the references inside CODE, so CODE must be in the
// file already.
void WriteVariableChunk(DataFileWriter& w, const CodeBuild& b)
{
    if (b.specs.empty()) {
        w.EmptyChunk(tags::VARI);
        return;
    }
    std::vector<ChainRecord> records = VariableRecords(b);
    w.BeginChunk(tags::VARI);
    if (b.new_format) {
        // Local and LookUp records count in neither total, and with the object runtime globals is
        // 0 because those records were turned into instance ones.
        uint32_t globals = 0, instances = 0, locals = 0;
        for (const ChainRecord& r : records) {
            if (r.kind == AsmVariableKind::Global) ++globals;
            if (r.kind == AsmVariableKind::Instance) ++instances;
        }
        // The largest local count of any entry, computed by the same rule as the count in its CODE
        // record.
        for (size_t i = 0; i < b.specs.size(); ++i)
            locals = std::max(locals, uint32_t(std::max<size_t>(size_t(b.specs[i].locals), b.code[i].locals.size())));
        w.U32(globals);
        w.U32(instances);
        w.U32(locals);
    }
    for (const ChainRecord& r : records) {
        w.Str(r.name);
        if (b.new_format) {
            w.I32(r.scope);
            w.I32(r.id);
        }
        w.U32(uint32_t(r.references.size()));
        // The file stores the instruction's offset, not the operand's. An unused reserved member
        // writes count 0 and offset 0.
        w.U32(r.references.empty() ? 0 : r.references.front());
    }
    w.EndChunk();
    // The new format keeps four flag bits and leaves 28 for the distance; the old one keeps three
    // and leaves 29.
    for (const ChainRecord& r : records) WriteChain(w, b, r, b.new_format ? 0xF0000000u : 0xE0000000u);
}

void WriteFunctionChunk(DataFileWriter& w, const CodeBuild& b)
{
    if (b.specs.empty()) {
        w.EmptyChunk(tags::FUNC);
        return;
    }
    std::vector<ChainRecord> records = FunctionRecords(b);
    w.BeginChunk(tags::FUNC);
    if (b.new_format) w.U32(uint32_t(records.size()));
    for (const ChainRecord& r : records) {
        w.Str(r.name);
        w.U32(uint32_t(r.references.size()));
        w.U32(r.references.front());
    }
    if (b.new_format) {
        // The local-name table of every entry with code of its own.
        uint32_t tables = 0;
        // The count has to precede the tables, so owners are counted first with the same test the
        // next loop uses to skip sharing entries.
        for (size_t i = 0; i < b.specs.size(); ++i) tables += b.owner[i] == int32_t(i) ? 1 : 0;
        w.U32(tables);
        for (size_t i = 0; i < b.specs.size(); ++i) {
            if (b.owner[i] != int32_t(i)) continue;
            const std::vector<std::string>& names = b.code[i].locals;
            w.U32(uint32_t(names.size()));
            w.Str(b.specs[i].name);
            for (size_t k = 0; k < names.size(); ++k) {
                w.U32(uint32_t(k));
                w.Str(names[k]);
            }
        }
    }
    w.EndChunk();
    // With mask 0 nothing of the assembler's operand is kept: a function operand becomes purely
    // the distance to the next call.
    for (const ChainRecord& r : records) WriteChain(w, b, r, 0);
}

void WriteScriptChunk(DataFileWriter& w, const std::vector<std::optional<ScriptSpec>>& scripts)
{
    if (scripts.empty()) {
        w.EmptyChunk(tags::SCPT);
        return;
    }
    w.BeginChunk(tags::SCPT);
    DataFileWriter::List list = w.BeginList(uint32_t(scripts.size()));
    for (size_t i = 0; i < scripts.size(); ++i) {
        // A missing script writes no record but still has its place in the list, so the scripts
        // after it keep their indexes.
        if (!scripts[i]) continue;
        w.PlaceRecord(list, uint32_t(i));
        w.Str(scripts[i]->name);
        w.I32(scripts[i]->code);
    }
    w.EndChunk();
}

void WriteGlobalInitChunk(DataFileWriter& w, const std::vector<int32_t>& code_ids)
{
    if (code_ids.empty()) {
        w.EmptyChunk(tags::GLOB);
        return;
    }
    w.BeginChunk(tags::GLOB);
    w.U32(uint32_t(code_ids.size()));
    for (int32_t id : code_ids) w.I32(id);
    w.EndChunk();
}

// Builds the file in memory, using lines, labels of ownership and texts left by WriteCodeChunk; if
// that has not run, the sizes differ and the result is empty. Offsets are counted from the start
// of this file.
std::vector<uint8_t> BuildDebugInfoFile(const CodeBuild& b)
{
    std::vector<uint8_t> out;
    if (b.specs.empty() || b.code.size() != b.specs.size()) return out;
    // Writes the low byte first, so 0x4D524F46 comes out as the letters F, O, R, M.
    auto put = [&out](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    auto patch = [&out](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    const size_t n = b.specs.size();
    put(0x4D524F46);  // "FORM"
    // Placeholder for the total length, patched at the very end.
    put(0);
    // A chunk of per-entry slots: the count, then per entry the offset of
    // what it points at (entries that share a block share it).
    struct Slots {
        size_t length_at, slots;
    };
    auto begin_slots = [&](uint32_t tag) {
        put(tag);
        // Taken after the tag is written, so out.size() is the position of the length field; the
        // slots start 8 bytes on, past the length and the count.
        const Slots chunk{out.size(), out.size() + 8};
        put(0);
        put(uint32_t(n));
        for (size_t i = 0; i < n; ++i) put(0);
        return chunk;
    };
    auto end_slots = [&](const Slots& chunk, const std::vector<uint32_t>& owner_at) {
        for (size_t i = 0; i < n; ++i) patch(chunk.slots + i * 4, owner_at[size_t(b.owner[i])]);
        // The length leaves out the tag and the length field itself, hence the 4.
        patch(chunk.length_at, uint32_t(out.size() - chunk.length_at - 4));
    };
    // DBGI and ASML: each slot points at a table {u32 words, pairs}.
    auto tables = [&](uint32_t tag, auto&& pair) {
        const Slots chunk = begin_slots(tag);
        std::vector<uint32_t> table_at(n, 0);
        for (size_t i = 0; i < n; ++i) {
            if (b.owner[i] != int32_t(i)) continue;
            table_at[i] = uint32_t(out.size());
            // Counts words, not pairs: three instructions give 6.
            put(uint32_t(b.code[i].lines.size() * 2));
            for (size_t k = 0; k < b.code[i].lines.size(); ++k) {
                const auto [first, second] = pair(i, k);
                put(first);
                put(second);
            }
        }
        end_slots(chunk, table_at);
    };
    // DBGI: (code offset, the position of its line in the source text).
    std::vector<std::vector<uint32_t>> starts(n);
    for (size_t i = 0; i < n; ++i) Lines(b.specs[i].source ? *b.specs[i].source : b.specs[i].text, &starts[i]);
    tables(0x49474244, [&](size_t i, size_t k) {  // "DBGI"
        const std::string& source = b.specs[i].source ? *b.specs[i].source : b.specs[i].text;
        const auto [offset, line] = b.code[i].lines[k];
        // Lines are numbered from 1. A line past the end of the source maps to the source's end
        // instead of reading outside starts.
        return std::make_pair(offset, line - 1 < starts[i].size() ? starts[i][line - 1] : uint32_t(source.size()));
    });
    // ASML: (code offset, its line in the assembly text).
    tables(0x4C4D5341, [&](size_t i, size_t k) {  // "ASML"
        const AssembledCode& code = b.code[i];
        return std::make_pair(code.lines[k].first, k < code.text_lines.size() ? code.text_lines[k] : 0u);
    });
    // SCPT: each slot points at a word holding its text's offset.
    const Slots texts = begin_slots(0x54504353);  // "SCPT"
    // Holder words are laid out first with 0 and patched as each text is appended, because the
    // texts' offsets depend on the lengths before them.
    std::vector<uint32_t> holder_at(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (b.owner[i] != int32_t(i)) continue;
        holder_at[i] = uint32_t(out.size());
        put(0);
    }
    for (size_t i = 0; i < n; ++i) {
        if (b.owner[i] != int32_t(i)) continue;
        const std::string& source = b.specs[i].source ? *b.specs[i].source : b.specs[i].text;
        patch(holder_at[i], uint32_t(out.size()));
        out.insert(out.end(), source.begin(), source.end());
        // Each text ends with a zero byte; the padding to a multiple of four comes once, after the
        // last text.
        out.push_back(0);
    }
    while (out.size() % 4 != 0) out.push_back(0);
    end_slots(texts, holder_at);
    // INST: no instance records.
    put(0x54534E49);  // "INST"
    put(4);
    put(0);
    // Everything after the 8 bytes of tag and length.
    patch(4, uint32_t(out.size() - 8));
    return out;
}
