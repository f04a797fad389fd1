// Words are shown in the current numbering (old-format words are renumbered
// on a copy); a word the syntax cannot express is shown as `.word`.
#include "disassembler.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "assembler.h"
#include "runner/loading/code_chunks.h"
#include "runner/datafile/data_layout.h"
#include "runner/loading/game_data.h"
#include "script/code/bytecode.h"

namespace {

struct VariableName {
    std::string name;
    // Set only for new-format records that name a local slot; slot has a meaning only then.
    bool local = false;
    int32_t slot = 0;
};

struct Names {
    std::map<uint64_t, VariableName> variables;  // operand word offset -> name
    std::map<uint64_t, std::string> functions;
};

// A chunk of length 0 counts as absent. The caller then reads no names, and the operands concerned
// are shown by number.
const ChunkEntry* FindChunk(uint32_t tag)
{
    for (const ChunkEntry& chunk : GameData_State().chunks)
        if (chunk.tag == tag && chunk.length != 0) return &chunk;
    return nullptr;
}

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// Produces text that reads back to the same value. Infinities and NaNs are written as raw bits,
// which keeps a NaN's payload: a float infinity becomes bits:0x7f800000.
template <typename Real>
std::string RealText(Real value)
{
    if (!std::isfinite(value)) {
        // Starts at zero because a float fills only four of the eight bytes.
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(Real));
        char text[32];
        std::snprintf(text, sizeof text, "bits:0x%llx", (unsigned long long)bits);
        return text;
    }
    char text[64];
    // Without a precision, to_chars gives the shortest text that restores the value, so 0.1 stays
    // "0.1". It adds no terminator, so the string is built up to p.
    auto [p, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, p);
}

// Escapes line breaks along with quotes and backslashes, so a string operand stays on one line;
// Block counts lines by '\n' and would otherwise record extra offsets.
std::string QuotedText(const char* s)
{
    std::string out = "\"";
    for (; *s; ++s) {
        switch (*s) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += *s;
        }
    }
    return out + "\"";
}

// Returns a pointer into the loaded file, not a copy. The table holds one 4-byte offset per string
// and the text begins 4 bytes into the record. An index out of range or a zero offset gives null,
// which makes the instruction fall back to .word.
const char* DataString(uint32_t index)
{
    const GameDataState& state = GameData_State();
    if (index >= state.strings.count) return nullptr;
    uint32_t record;
    std::memcpy(&record, state.file.bytes + state.strings.entries + uint64_t(index) * 4, 4);
    return record == 0 ? nullptr : reinterpret_cast<const char*>(state.file.bytes + record + 4);
}

// Types 10 to 14 are written by number, so 12 becomes ".t12".
std::string TypeText(uint32_t type)
{
    if (type >= 10 && type <= 14) return ".t" + std::to_string(type);
    return VM_TypeSuffix(type);
}

// Turns one code block at a time into text. It keeps a reference to the names, so they must
// outlive it.
class Disassembler {
public:
    Disassembler(const uint8_t* bytes, bool new_format, const Names& names)
        : bytes_(bytes), new_format_(new_format), names_(names)
    {
    }

    uint32_t Word(uint64_t at) const
    {
        uint32_t w;
        std::memcpy(&w, bytes_ + at, 4);
        return w;
    }

    // The text of a block; `extra_labels` adds labels (entry starts of sharers).
    std::string Block(uint64_t code, uint32_t length, const std::set<uint32_t>& extra_labels,
                      std::vector<std::string>* local_names, std::vector<uint32_t>* line_offsets)
    {
        // Works on a copy, since renumbering old words must not alter the loaded file.
        std::vector<uint32_t> words(length / 4);
        for (uint32_t i = 0; i < length / 4; ++i) words[i] = Word(code + uint64_t(i) * 4);
        std::set<uint32_t> starts;
        // Finds where instructions begin by stepping over operands. Labels may stand only at these
        // offsets, and in the old format only these words are renumbered.
        for (uint32_t at = 0; at < length;) {
            starts.insert(at);
            uint32_t w = new_format_ ? words[at / 4] : VM_RemapOldWord(words[at / 4]);
            if (!new_format_) words[at / 4] = w;
            at += VM_InstructionSize(w);
        }
        std::set<uint32_t> labels = extra_labels;
        for (uint32_t at : starts) {
            const uint32_t w = words[at / 4];
            if (IsBranch(w)) {
                // Branch offsets count words from the branch itself: offset 3 at byte 8 leads to 8
                // + 12 = 20.
                const int64_t target = int64_t(at) + 4 * int64_t(VM_BranchOffset(w));
                // The block's end is a valid target and gets a label after the last instruction. A
                // target inside an operand or outside the block gets none, and the branch shows
                // its number.
                if (target == int64_t(length) || (target >= 0 && starts.count(uint32_t(target)))) labels.insert(uint32_t(target));
            }
        }
        std::string text;
        for (uint32_t at = 0; at < length;) {
            if (labels.count(at)) {
                text += "L" + std::to_string(at) + ":\n";
                // line_offsets has one item per line of text; a label line has no code of its own
                // and is marked with UINT32_MAX.
                line_offsets->push_back(UINT32_MAX);
            }
            const uint32_t w = words[at / 4];
            const uint32_t size = VM_InstructionSize(w);
            std::string line;
            // An instruction whose operand would run past the block is not decoded, which keeps
            // Instruction from reading beyond words.
            if (at + size > length || !Instruction(words, code, at, length, starts, local_names, &line)) {
                line.clear();
                // Writes one .word line for each word of the instruction that still lies inside
                // the block, so no bytes are lost.
                for (uint32_t k = 0; k < size && at + k < length; k += 4)
                    line += (k ? "\n" : "") + std::string(".word ") + Hex(words[(at + k) / 4]);
            }
            text += line + "\n";
            // Adds the offset once per line, so an 8-byte instruction shown as two .word lines
            // records its offset twice.
            for (size_t k = 0; k < line.size(); ++k)
                if (k == 0 || line[k - 1] == '\n') line_offsets->push_back(at);
            at += size;
        }
        if (labels.count(length)) {
            text += "L" + std::to_string(length) + ":\n";
            line_offsets->push_back(UINT32_MAX);
        }
        return text;
    }

private:
    static bool IsBranch(uint32_t w)
    {
        const uint32_t top = VM_TopByte(w);
        return top == 0xB6 || top == 0xB7 || top == 0xB8 || top == 0xBA || top == 0xBB;
    }

    // Decodes one instruction, or returns false if the syntax cannot express it; Block then writes
    // raw words. The text is built in a local string, so a failure half-way leaves out untouched.
    bool Instruction(const std::vector<uint32_t>& words, uint64_t code, uint32_t at, uint32_t length,
                     const std::set<uint32_t>& starts, std::vector<std::string>* local_names, std::string* out)
    {
        const uint32_t w = words[at / 4];
        const uint32_t top = VM_TopByte(w);
        const char* name = VM_OpcodeName(top);
        if (std::strcmp(name, "unknown") == 0) return false;
        const uint32_t t1 = VM_Type1(w), t2 = VM_Type2(w);
        std::string text = name;
        if (IsBranch(w)) {
            // Of the branches only 0xBA has a written form for this bit; dropping it silently on
            // the others would change the code.
            if (w & VM_WITH_VALUE_BIT) {
                if (top != 0xBA) return false;
                text += ".v";
            }
            // Repeats the test Block used to create labels, so a name is printed only when its
            // label exists.
            const int64_t target = int64_t(at) + 4 * int64_t(VM_BranchOffset(w));
            if (target == int64_t(length) || (target >= 0 && starts.count(uint32_t(target))))
                *out = text + " L" + std::to_string(target);
            else
                *out = text + " " + std::to_string(VM_BranchOffset(w));
            return true;
        }
        const bool single = (top & 0x80) != 0;
        // An opcode with the top bit set shows one type. A second type in the word would be lost
        // from the text, so such a word is refused.
        if (single && t2 != 0) return false;
        int32_t imm = VM_Immediate(w);
        if (top == 0x15) {
            const uint32_t kind = VM_SubCode(w);
            static const char* const kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
            // Kinds 1 to 6 have names, so 3 is ".eq"; others keep their number, as in ".k7".
            text += kind >= 1 && kind <= 6 ? std::string(".") + kinds[kind - 1] : ".k" + std::to_string(kind);
            imm = int32_t(w & 0xFF);
        }
        // These opcodes leave out the type suffix when they carry their usual type.
        const bool dotted_default = (top == 0x84 && t1 == VM_NONE) || ((top == 0xC1 || top == 0xC2 || top == 0xC3) && t1 == VM_VARIABLE);
        if (top == 0xC0 && (t1 == VM_INT32 || t1 == VM_INT64 || t1 == VM_BOOL))
            text += t1 == VM_INT32 ? ".int32" : t1 == VM_INT64 ? ".int64" : ".bool";
        else if (!dotted_default)
            text += TypeText(t1);
        if (!single) text += TypeText(t2);

        // The absolute file offset of the operand, which is the key used in Names.
        const uint64_t operand_at = code + at + 4;
        bool imm_used = false;
        if ((w & VM_OPERAND_BIT) && VM_OperandSize[t1] > 0) {
            const uint32_t o = words[at / 4 + 1];
            text += " ";
            // Opcode 0x45 has its operand read as a variable reference whatever its first type
            // says.
            switch (top == 0x45 ? uint32_t(VM_VARIABLE) : t1) {
            case VM_DOUBLE: {
                // 64-bit operands are two words, low half first; INT64 below is joined the same
                // way.
                uint64_t bits = uint64_t(o) | uint64_t(words[at / 4 + 2]) << 32;
                double d;
                std::memcpy(&d, &bits, 8);
                text += RealText(d);
                break;
            }
            case VM_FLOAT: {
                float f;
                std::memcpy(&f, &o, 4);
                text += RealText(f);
                break;
            }
            case VM_INT32:
                // A call prints its function name, or "#" and the number if no chain names it,
                // then the immediate even when that is 0. imm_used keeps the immediate from being
                // printed again below.
                if (top == 0xD9) {
                    auto found = names_.functions.find(operand_at);
                    text += found != names_.functions.end() ? found->second : "#" + std::to_string(int32_t(o));
                    text += " " + std::to_string(imm);
                    imm_used = true;
                } else {
                    text += std::to_string(int32_t(o));
                }
                break;
            case VM_INT64: text += std::to_string(int64_t(uint64_t(o) | uint64_t(words[at / 4 + 2]) << 32)); break;
            case VM_BOOL: text += o == 1 ? "true" : o == 0 ? "false" : std::to_string(o); break;
            case VM_VARIABLE: {
                if (!Variable(o, imm, operand_at, local_names, &text)) return false;
                // Variable has already printed the immediate as the scope.
                imm_used = true;
                break;
            }
            case VM_STRING: {
                const char* s = DataString(o);
                if (s == nullptr) return false;
                text += QuotedText(s);
                break;
            }
            default: text += std::to_string(o); break;
            }
        }
        // A zero immediate is normally left out, but 0x84 and 0x99 print it too, so their text is
        // never without the number.
        if (!imm_used && (imm != 0 || top == 0x84 || top == 0x99)) text += " " + std::to_string(imm);
        *out = text;
        return true;
    }

    // Appends the prefix marks, the scope, a dot, the name and possibly "[]". It also records
    // local names in local_names, and returns false where the text could not be assembled back to
    // the same reference.
    bool Variable(uint32_t ref, int32_t scope, uint64_t operand_at, std::vector<std::string>* local_names,
                  std::string* text)
    {
        if (!new_format_ && (ref & VM_REF_NOT_CONFIGURABLE) && names_.variables.count(operand_at)) {
            // Old chains keep 29 distance bits; bit 28 is not a flag there.
            ref &= ~VM_REF_NOT_CONFIGURABLE;
        }
        // "*" and the closing "[]" mark a bit that is absent, while "+" and "!" mark one that is
        // set.
        if (!(ref & VM_REF_SCOPE_IN_WORD)) *text += "*";
        if (ref & VM_REF_INSTANCE_ID) *text += "+";
        if (ref & VM_REF_NOT_CONFIGURABLE) *text += "!";
        const char* scope_name = Asm_ScopeName(scope);
        *text += scope_name ? scope_name : std::to_string(scope);
        *text += ".";
        auto found = names_.variables.find(operand_at);
        if (found == names_.variables.end()) {
            *text += "#" + std::to_string(ref & VM_REF_ID_MASK);
        } else {
            const VariableName& v = found->second;
            // The assembler picks the namespace from the scope; a name it would
            // put elsewhere cannot be written back.
            if ((scope == -7) != v.local) return false;
            if (v.local) {
                // The list grows to reach the slot: slot 2 in an empty list makes three items, the
                // first two still blank. One slot can carry only one name per block, so a second,
                // different name is refused.
                if (local_names->size() <= size_t(v.slot)) local_names->resize(size_t(v.slot) + 1);
                std::string& slot = (*local_names)[size_t(v.slot)];
                if (!slot.empty() && slot != v.name) return false;
                slot = v.name;
            }
            *text += v.name;
        }
        if (!(ref & VM_REF_NO_INDEX)) *text += "[]";
        return true;
    }

    const uint8_t* bytes_;
    bool new_format_;
    const Names& names_;
};

}  // namespace

// Fills out with one item per code entry of the loaded game: names are read first, then block
// owners are worked out, then text is made. On failure it returns false with the reason in error.
bool DisassembleLoadedCode(std::vector<DisassembledEntry>* out, bool* new_format, std::string* error)
{
    out->clear();
    LoadError load_error;
    CodeReferences refs;
    if (!CodeReferences_Build(refs, load_error)) {
        *error = LoadError_Text(load_error);
        return false;
    }
    *new_format = refs.new_format;
    DataFile file = GameData_State().file;
    Names names;
    if (const ChunkEntry* vari = FindChunk(tags::VARI)) {
        // The contents start 8 bytes into the chunk, after its tag and length.
        DataReader r(file, load_error, tags::VARI, vari->offset + 8, vari->offset + 8 + vari->length);
        VariableHead head;
        std::vector<NameRecord> records;
        if (!CodeReferences_ReadVariables(refs, r, &head, &records)) {
            *error = LoadError_Text(load_error);
            return false;
        }
        // Each operand word of a chain is mapped to its name. Scope -7 counts as a local only in
        // the new format and when the id is not -6, since the id then serves as the slot.
        for (const NameRecord& rec : records)
            for (uint64_t word : rec.words)
                names.variables[word] = {rec.name, refs.new_format && rec.scope == -7 && rec.id != -6, rec.id};
    }
    if (const ChunkEntry* func = FindChunk(tags::FUNC)) {
        DataReader r(file, load_error, tags::FUNC, func->offset + 8, func->offset + 8 + func->length);
        std::vector<NameRecord> records;
        if (!CodeReferences_ReadFunctions(refs, r, &records, nullptr)) {
            *error = LoadError_Text(load_error);
            return false;
        }
        for (const NameRecord& rec : records)
            for (uint64_t word : rec.words) names.functions[word] = rec.name;
    }

    Disassembler d(file.bytes, refs.new_format, names);
    const size_t n = refs.entries.size();
    std::vector<size_t> owner(n);
    std::map<size_t, std::set<uint32_t>> sharer_labels;
    for (size_t i = 0; i < n; ++i) {
        owner[i] = i;
        const CodeEntryLayout& e = refs.entries[i];
        // Old-format entries do not share blocks, and empty ones have no code to share.
        if (!refs.new_format || e.length == 0) continue;
        for (size_t k = 0; k < n; ++k) {
            const CodeEntryLayout& o = refs.entries[k];
            // The owner is the first entry with the same block that starts at 0. The last
            // condition breaks ties: of entries 2 and 5, both starting at 0, 5 shares 2 and 2
            // keeps itself. An entry starting further in may have an owner later in the list.
            if (o.code == e.code && o.length == e.length && o.start == 0 && k != i && (k < i || e.start != 0)) {
                owner[i] = k;
                break;
            }
        }
        // The owner's text must have a label at the sharer's start even if no branch goes there.
        if (owner[i] != i) sharer_labels[owner[i]].insert(e.start);
    }
    out->resize(n);
    for (size_t i = 0; i < n; ++i) {
        const CodeEntryLayout& e = refs.entries[i];
        DisassembledEntry& entry = (*out)[i];
        entry.name = e.name;
        entry.length = e.length;
        entry.locals = e.locals;
        // Takes apart the packed word: 0x2002 gives 2 arguments and flags 1.
        entry.arguments = e.arguments & 0x1FFF;
        entry.flags = e.arguments >> 13;
        // A sharer gets no text, only the owner's name and a label spelled as Block spells it,
        // which is the form WriteCodeChunk looks up.
        if (owner[i] != i) {
            entry.shares = refs.entries[owner[i]].name;
            entry.at = "L" + std::to_string(e.start);
            continue;
        }
        entry.text = d.Block(e.code, e.length, sharer_labels[i], &entry.local_names, &entry.line_offsets);
        // Slots that no instruction named still need an entry to keep later slots in place; slot 1
        // becomes "unnamed1".
        for (size_t slot = 0; slot < entry.local_names.size(); ++slot)
            if (entry.local_names[slot].empty()) entry.local_names[slot] = "unnamed" + std::to_string(slot);
    }
    return true;
}
