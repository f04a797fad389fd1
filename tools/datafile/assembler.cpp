// Two passes: each line is parsed into an instruction with its size, labels
// get their offsets, then branches are resolved and the words laid out.
#include "assembler.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "script/variables/builtin_variables.h"
#include "script/code/bytecode.h"
#include "script/variables/variables.h"

namespace {

// A scope with a name of its own. These are all negative, since a scope of 0 or more is an
// object's index.
struct ScopeName {
    const char* name;
    int32_t scope;
};
// Read both ways: VariableRef goes from name to number, Asm_ScopeName from number to name.
const ScopeName kScopes[] = {
    {"self", -1},         {"other", -2},   {"all", -3},          {"noone", -4},          {"global", -5},
    {"builtin", -6},      {"local", -7},   {"local_or_self", -8}, {"member", -9},        {"element", -10},
    {"global_chain", -11}, {"scope_chain", -12}, {"argument", -13}, {"none", -14},
};

struct TypeName {
    const char* name;
    uint32_t type;
};
// Several spellings may share a number, such as "d" and "double". Each number must fit the four
// bits it gets in the instruction word.
const TypeName kTypes[] = {
    {"d", 0},   {"f", 1},   {"i", 2},   {"l", 3},   {"b", 4},   {"v", 5},   {"s", 6},       {"ds", 7},
    {"~", 8},   {"u", 9},   {"e", 15},  {"t10", 10}, {"t11", 11}, {"t12", 12}, {"t13", 13}, {"t14", 14},
    {"double", 0}, {"float", 1}, {"int32", 2}, {"int64", 3}, {"bool", 4}, {"variable", 5}, {"string", 6},
};
// The order matters: a kind's number is its place here plus one, so "lt" is 1 and "gt" is 6.
const char* const kKinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};

// One instruction between the two passes. The number of operand words is final after the first
// pass, since later offsets are counted from it; the second pass only fills in values.
struct Line {
    int number = 0;  // in the text
    int source_line = 0;
    uint32_t offset = 0;
    uint32_t word = 0;
    std::vector<uint32_t> operand;  // words after the instruction
    std::string branch_label;       // branch target by label
    std::string value_label;        // push.i or push.int32 of a label's byte offset
    bool has_variable = false;
    AsmVariableRef variable;
    bool has_function = false;
    std::string function;
};

// Good for one Run: the result builds up in out_ and is moved out at the end.
class Assembler {
public:
    // Locals the context already names keep their slots; new ones are added behind them.
    Assembler(const AsmContext& context) : context_(context) { out_.locals = context.locals; }

    AssembledCode Run(const std::string& text)
    {
        std::vector<Line> lines;
        uint32_t offset = 0;
        int number = 0;
        std::optional<int> source_line;
        // `<=` lets the loop see an empty last line too; at then becomes size + 1, which ends it.
        for (size_t at = 0; at <= text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            line_ = ++number;
            line = Trim(StripComment(line));
            // Labels, possibly several, before an instruction.
            for (;;) {
                size_t colon = line.find(':');
                // Only an identifier right before the colon is a label. In `push.s "a:b"` the text
                // before the colon has a dot, a space and a quote, so the line stays whole.
                if (colon == std::string::npos || colon == 0 || !IsIdentifier(line.substr(0, colon))) break;
                const std::string label = line.substr(0, colon);
                if (out_.labels.count(label)) Fail("label '" + label + "' is defined twice");
                // A label stands for the offset of the next instruction, or for the end of the
                // code when none follows.
                out_.labels[label] = offset;
                line = Trim(line.substr(colon + 1));
            }
            if (line.empty()) continue;
            std::vector<std::string> tokens = Tokens(line);
            if (tokens[0] == ".line") {
                if (tokens.size() != 2) Fail(".line takes one line number");
                // Holds for the instructions below until the next .line; before the first one, an
                // instruction takes its own line in the text.
                source_line = int(Integer(tokens[1], 1, INT32_MAX));
                continue;
            }
            Line parsed = tokens[0] == ".word" ? RawWord(tokens) : Instruction(tokens);
            parsed.number = number;
            parsed.source_line = source_line ? *source_line : number;
            parsed.offset = offset;
            // Four bytes for the instruction word and four for each operand word: a pushed double
            // takes 12.
            offset += 4 + uint32_t(parsed.operand.size()) * 4;
            lines.push_back(std::move(parsed));
        }
        // Second pass: every label is known now, so forward references can be resolved.
        for (Line& l : lines) {
            // Fail reads line_, which still holds the last line of the text after the first pass.
            line_ = l.number;
            if (!l.branch_label.empty()) {
                auto found = out_.labels.find(l.branch_label);
                if (found == out_.labels.end()) Fail("unknown label '" + l.branch_label + "'");
                // The distance is counted in words from the branch itself and kept in 23 bits.
                // From byte 8 to a label at byte 20 it is 3; from 20 back to 8 it is -3, stored as
                // 0x7FFFFD.
                const int64_t words = (int64_t(found->second) - int64_t(l.offset)) / 4;
                l.word |= uint32_t(words) & 0x7FFFFF;
            }
            if (!l.value_label.empty()) {
                auto found = out_.labels.find(l.value_label);
                if (found == out_.labels.end()) Fail("unknown label '" + l.value_label + "'");
                // An operand word means the 32-bit form. Without one the offset goes in the low
                // half of the instruction word, where anything above 32767 is refused.
                if (!l.operand.empty()) {
                    l.operand[0] = found->second;
                } else if (found->second > uint32_t(INT16_MAX)) {
                    Fail("label '" + l.value_label + "' is at byte " + std::to_string(found->second) +
                         ", past what push.i holds; push it with push.int32");
                } else {
                    l.word |= found->second;
                }
            }
            if (l.has_variable) {
                // The offset is known only after parsing, so the reference gets it here.
                l.variable.instruction = l.offset;
                out_.variables.push_back(l.variable);
            }
            // The operand word of a named function stays 0; this entry tells where it is and which
            // name belongs there.
            if (l.has_function) out_.functions.push_back({l.offset, l.function});
            out_.lines.emplace_back(l.offset, uint32_t(l.source_line));
            // One entry an instruction, in step with out_.lines: this has the line in the text,
            // that one the line set by .line.
            out_.text_lines.push_back(uint32_t(l.number));
            out_.words.push_back(l.word);
            out_.words.insert(out_.words.end(), l.operand.begin(), l.operand.end());
        }
        // out_ is a member, so without the move it would be copied.
        return std::move(out_);
    }

private:
    [[noreturn]] void Fail(const std::string& message) const
    {
        // line_ must name the line in work, which both passes see to before they parse or resolve
        // anything.
        throw std::runtime_error(context_.where + " line " + std::to_string(line_) + ": " + message);
    }

    static std::string Trim(const std::string& s)
    {
        size_t b = 0, e = s.size();
        while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
        return s.substr(b, e - b);
    }

    // Cuts at the first ";" outside quotes, so `push.s "a;b" ; note` keeps its text whole. Inside
    // quotes a backslash skips the next character, so \" does not close the text.
    static std::string StripComment(const std::string& s)
    {
        bool quoted = false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (quoted && s[i] == '\\') ++i;
            else if (s[i] == '"') quoted = !quoted;
            else if (!quoted && s[i] == ';') return s.substr(0, i);
        }
        return s;
    }

    static bool IsIdentifier(const std::string& s)
    {
        if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
        for (char c : s)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
        return true;
    }

    // A function's name: an identifier, or an entry point of the object
    // runtime ("@@try_hook@@", "$PRINT").
    static bool IsFunctionName(const std::string& s)
    {
        if (s.size() > 4 && s.compare(0, 2, "@@") == 0 && s.compare(s.size() - 2, 2, "@@") == 0)
            return IsIdentifier(s.substr(2, s.size() - 4));
        if (s.size() > 1 && s[0] == '$') return IsIdentifier(s.substr(1));
        return IsIdentifier(s);
    }

    // Splits at white space. A quoted text is one token and keeps its quotes and backslashes,
    // which Quoted takes off later.
    std::vector<std::string> Tokens(const std::string& line) const
    {
        std::vector<std::string> tokens;
        for (size_t i = 0; i < line.size();) {
            if (std::isspace(static_cast<unsigned char>(line[i]))) {
                ++i;
                continue;
            }
            size_t start = i;
            if (line[i] == '"') {
                for (++i; i < line.size() && line[i] != '"'; ++i)
                    if (line[i] == '\\') ++i;
                // A backslash as the last character also carries i past the end and is caught
                // here.
                if (i >= line.size()) Fail("a quoted text is not closed");
                ++i;
            } else {
                while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            }
            tokens.push_back(line.substr(start, i - start));
        }
        return tokens;
    }

    // Reads a decimal or 0x number with an optional minus, so -0x10 is -16, and fails unless low
    // <= value <= high.
    int64_t Integer(const std::string& token, int64_t low, int64_t high) const
    {
        int64_t value = 0;
        const char* begin = token.data();
        const char* end = begin + token.size();
        bool negative = false;
        if (begin != end && *begin == '-') negative = true, ++begin;
        int base = 10;
        // A bare "0x" has no digits behind it, so it is read as decimal and fails at the x.
        if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) base = 16, begin += 2;
        uint64_t magnitude = 0;
        auto [p, ec] = std::from_chars(begin, end, magnitude, base);
        // from_chars takes no sign for an unsigned value, so a second minus fails here, as does
        // anything left after the digits.
        if (ec != std::errc() || p != end || begin == end) Fail("'" + token + "' is not a whole number");
        // The negative side reaches one further, so that INT64_MIN, with a magnitude of 2^63, can
        // be written.
        if (magnitude > uint64_t(INT64_MAX) + (negative ? 1 : 0)) Fail("'" + token + "' is out of range");
        value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
        if (value < low || value > high)
            Fail("'" + token + "' is outside " + std::to_string(low) + " to " + std::to_string(high));
        return value;
    }

    // Reads a number in decimal, or as its exact bits after "bits:0x", which also reaches values
    // that decimal text cannot tell apart, such as different NaNs. For a float, bits:0x3F800000 is
    // 1.0.
    template <typename Real>
    Real Number(const std::string& token) const
    {
        Real value{};
        if (token.rfind("bits:0x", 0) == 0) {
            uint64_t bits = 0;
            // Skips the seven characters of "bits:0x".
            const char* begin = token.data() + 7;
            const char* end = token.data() + token.size();
            auto [p, ec] = std::from_chars(begin, end, bits, 16);
            if (ec != std::errc() || p != end || begin == end || (sizeof(Real) == 4 && bits > UINT32_MAX))
                Fail("'" + token + "' is not a raw bit pattern of the type");
            if constexpr (sizeof(Real) == 8) {
                std::memcpy(&value, &bits, 8);
            } else {
                const uint32_t low = uint32_t(bits);
                std::memcpy(&value, &low, 4);
            }
            return value;
        }
        auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec != std::errc() || p != token.data() + token.size()) Fail("'" + token + "' is not a number");
        return value;
    }

    // Takes the quotes off and resolves the escapes: \n, \t and \r are control characters, and any
    // other escaped character stands for itself, which gives \" and \\.
    std::string Quoted(const std::string& token) const
    {
        if (token.size() < 2 || token.front() != '"' || token.back() != '"') Fail("expected a quoted text, not '" + token + "'");
        std::string text;
        for (size_t i = 1; i + 1 < token.size(); ++i) {
            char c = token[i];
            if (c == '\\') {
                char e = token[++i];
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            }
            text += c;
        }
        return text;
    }

    Line RawWord(const std::vector<std::string>& tokens) const
    {
        if (tokens.size() != 2) Fail(".word takes one number");
        Line l;
        // The range covers signed and unsigned spelling, so -1 and 0xFFFFFFFF give the same word.
        l.word = uint32_t(Integer(tokens[1], INT32_MIN, UINT32_MAX));
        return l;
    }

    static uint32_t Bits32(uint64_t bits) { return uint32_t(bits & 0xFFFFFFFFu); }

    // The low half comes first: the double 1.0 is stored as 0x00000000, then 0x3FF00000.
    void PushWords64(Line& l, uint64_t bits) const
    {
        l.operand.push_back(Bits32(bits));
        l.operand.push_back(Bits32(bits >> 32));
    }

    // `[*][+][!]SCOPE.NAME[[]]`; answers the reference word and the scope.
    uint32_t VariableRef(const std::string& token, Line& l, int32_t* scope)
    {
        // Starts as a plain reference: scope in the word, no index. A "*" or a closing "[]" takes
        // one of these flags away; "+" and "!" add theirs.
        uint32_t ref = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
        size_t i = 0;
        for (; i < token.size() && std::strchr("*+!", token[i]); ++i) {
            if (token[i] == '*') ref &= ~VM_REF_SCOPE_IN_WORD;
            if (token[i] == '+') ref |= VM_REF_INSTANCE_ID;
            if (token[i] == '!') ref |= VM_REF_NOT_CONFIGURABLE;
        }
        std::string rest = token.substr(i);
        if (rest.size() > 2 && rest.compare(rest.size() - 2, 2, "[]") == 0) {
            ref &= ~VM_REF_NO_INDEX;
            rest.resize(rest.size() - 2);
        }
        // Splits at the first dot. A second dot ends up in the name and fails the identifier check
        // below.
        const size_t dot = rest.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size())
            Fail("expected a variable as SCOPE.NAME, not '" + token + "'");
        const std::string scope_text = rest.substr(0, dot), name = rest.substr(dot + 1);
        bool named = false;
        for (const ScopeName& s : kScopes)
            if (scope_text == s.name) *scope = s.scope, named = true;
        if (!named) {
            // A scope can also be given as a number, which must fit 16 signed bits because it is
            // stored in the low half of the instruction word.
            if (std::isdigit(static_cast<unsigned char>(scope_text[0])) || scope_text[0] == '-') {
                *scope = int32_t(Integer(scope_text, INT16_MIN, INT16_MAX));
            } else {
                // Any other word is an object's name; a negative answer, or having no lookup at
                // all, makes it unknown.
                const int32_t object = context_.object_index ? context_.object_index(scope_text) : -1;
                if (object < 0) Fail("unknown scope '" + scope_text + "'");
                if (object > INT16_MAX) Fail("object '" + scope_text + "' does not fit a scope");
                *scope = object;
            }
        }
        // `#N` gives the id bits directly, so no name is recorded to be filled in later.
        if (name[0] == '#') return ref | uint32_t(Integer(name.substr(1), 0, VM_REF_ID_MASK));
        if (!IsIdentifier(name)) Fail("'" + name + "' is not a variable name");
        AsmVariableRef& v = l.variable;
        l.has_variable = true;
        v.name = name;
        // Tested before the built-in names, so a local may share a name with a built-in variable
        // and still be a local.
        if (*scope == VARIABLE_SCOPE_LOCAL) {
            v.kind = AsmVariableKind::Local;
            size_t slot = 0;
            while (slot < out_.locals.size() && out_.locals[slot] != name) ++slot;
            // A local's first mention gives it the next free slot; later mentions find the same
            // one.
            if (slot == out_.locals.size()) out_.locals.push_back(name);
            v.slot = int32_t(slot);
        } else if (Asm_IsBuiltinVariable(name)) {
            // Tested before the global scope, so a built-in name is marked LookUp there too.
            v.kind = AsmVariableKind::LookUp;
        } else if (*scope == VARIABLE_SCOPE_GLOBAL) {
            v.kind = AsmVariableKind::Global;
        } else {
            v.kind = AsmVariableKind::Instance;
        }
        return ref;
    }

    // Turns one line's tokens into an instruction word and its operands. The mnemonic gives the
    // top byte and the type suffixes, the first argument usually the operand, and what is left the
    // low 16 bits. Labels are only noted, for the second pass of Run.
    Line Instruction(const std::vector<std::string>& tokens)
    {
        Line l;
        std::vector<std::string> parts;
        const std::string& mnemonic = tokens[0];
        for (size_t at = 0;;) {
            size_t dot = mnemonic.find('.', at);
            parts.push_back(mnemonic.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
            if (dot == std::string::npos) break;
            at = dot + 1;
        }
        std::string name = parts[0];
        size_t next = 1;
        // These four letters after push belong to the instruction's name and are not types: a
        // 64-bit integer is pushed with push.int64, a boolean with push.bool.
        if (parts.size() > 1 && name == "push" &&
            (parts[1] == "l" || parts[1] == "g" || parts[1] == "b" || parts[1] == "i"))
            name += "." + parts[1], next = 2;
        std::vector<std::string> args(tokens.begin() + 1, tokens.end());

        uint8_t top = 0;
        if (name == "call") {
            // `call` has two encodings: a function's name or a `#` number as first argument asks
            // for the one with a function operand.
            const bool function = !args.empty() && (IsFunctionName(args[0]) || args[0][0] == '#');
            VM_TopByteFor("call", function, &top);
        } else if (!VM_TopByteFor(name.c_str(), true, &top) && !VM_TopByteFor(name.c_str(), false, &top)) {
            Fail("unknown instruction '" + name + "'");
        }
        // Bit 0x20 marks a branch, except in 0xFF, which has every bit set.
        const bool branch = (top & 0x20) && top != 0xFF;
        uint32_t kind = 0;
        if (name == "set") {
            if (next >= parts.size()) Fail("set needs a comparison kind (.lt .le .eq .ne .ge .gt)");
            const std::string& k = parts[next++];
            bool found = false;
            for (uint32_t i = 0; i < 6; ++i)
                if (k == kKinds[i]) kind = i + 1, found = true;
            // `k` and a number give the kind directly, so set.k7 stores 7.
            if (!found && k.size() > 1 && k[0] == 'k') kind = uint32_t(Integer(k.substr(1), 0, 255)), found = true;
            if (!found) Fail("unknown comparison kind '" + k + "'");
        }
        std::vector<uint32_t> types;
        for (; next < parts.size(); ++next) {
            bool found = false;
            for (const TypeName& t : kTypes)
                if (parts[next] == t.name) types.push_back(t.type), found = true;
            if (!found) Fail("unknown type suffix '." + parts[next] + "'");
        }
        // pushenv.v: a with-block over an object value on the stack (the
        // object runtime's structs, and its instances as values).
        const bool with_value = name == "pushenv" && types.size() == 1 && types[0] == VM_VARIABLE;
        // The suffix must not count as a type in the check below; VM_WITH_VALUE_BIT records it in
        // the word instead.
        if (with_value) types.clear();
        // A branch takes no types, since its distance needs the low 23 bits; of the others, those
        // with bit 0x80 take one and the rest two.
        const size_t wanted = branch ? 0 : (top & 0x80) ? 1 : 2;
        // Here the suffix may be left out, and a variable is assumed.
        if (types.empty() && (top == 0xC1 || top == 0xC2 || top == 0xC3)) types.push_back(VM_VARIABLE);
        if (types.empty() && top == 0x84) types.push_back(VM_NONE);
        if (types.size() != wanted)
            Fail(name + " takes " + std::to_string(wanted) + " type suffix" + (wanted == 1 ? "" : "es"));
        const uint32_t t1 = wanted > 0 ? types[0] : 0, t2 = wanted > 1 ? types[1] : 0;
        // Top byte, second type, first type, then the comparison kind. Top byte 0x45 with the
        // suffixes .v.i, types 5 and 2, gives 0x45250000.
        l.word = uint32_t(top) << 24 | t2 << 20 | t1 << 16 | kind << 8;
        if (with_value) l.word |= VM_WITH_VALUE_BIT;

        size_t arg = 0;
        if (branch) {
            if (args.size() != 1) Fail(name + " takes a label or a word count");
            // A name waits for the second pass; a number is the distance in words, within what 23
            // signed bits hold.
            if (IsIdentifier(args[0])) l.branch_label = args[0];
            else l.word |= uint32_t(Integer(args[0], -0x400000, 0x3FFFFF)) & 0x7FFFFF;
            return l;
        }
        bool scope_set = false;
        // Only instructions with bit 0x40 and a type that has a size carry operand words.
        if ((top & 0x40) && VM_OperandSize[t1] > 0) {
            if (args.empty()) Fail(name + " needs an operand");
            const std::string& a = args[arg++];
            // pop's operand is the destination whatever type the word stores.
            switch (top == 0x45 ? uint32_t(VM_VARIABLE) : t1) {
            case VM_DOUBLE: {
                const double d = Number<double>(a);
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                PushWords64(l, bits);
                break;
            }
            case VM_FLOAT: {
                const float f = Number<float>(a);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                l.operand.push_back(bits);
                break;
            }
            case VM_INT32:
                // With top byte 0xD9 the operand is a function: `#N` is stored as it is, while a
                // name leaves 0 and is listed for later.
                if (top == 0xD9 && a[0] == '#') {
                    l.operand.push_back(uint32_t(Integer(a.substr(1), INT32_MIN, UINT32_MAX)));
                } else if (top == 0xD9) {
                    l.has_function = true;
                    l.function = a;
                    l.operand.push_back(0);
                } else if (top == 0xC0 && IsIdentifier(a)) {
                    l.value_label = a;  // a code position: a try statement's catch or finally
                    // The 0 reserves the word, so that later offsets are right before the label is
                    // known.
                    l.operand.push_back(0);
                } else {
                    l.operand.push_back(uint32_t(Integer(a, INT32_MIN, UINT32_MAX)));
                }
                break;
            case VM_INT64: PushWords64(l, uint64_t(Integer(a, INT64_MIN, INT64_MAX))); break;
            case VM_BOOL:
                l.operand.push_back(a == "true" ? 1u : a == "false" ? 0u : uint32_t(Integer(a, INT32_MIN, UINT32_MAX)));
                break;
            case VM_VARIABLE: {
                int32_t scope = 0;
                l.operand.push_back(VariableRef(a, l, &scope));
                // The scope fills the low 16 bits: self, -1, is stored as 0xFFFF.
                l.word |= uint32_t(uint16_t(int16_t(scope)));
                // The low half is taken now, so an immediate after the variable is refused below.
                scope_set = true;
                break;
            }
            case VM_STRING:
                if (!context_.string_index) Fail("texts are not available here");
                // The lookup gets the text with its escapes resolved, and the operand is the index
                // it answers.
                l.operand.push_back(context_.string_index(Quoted(a)));
                break;
            default: l.operand.push_back(uint32_t(Integer(a, INT32_MIN, UINT32_MAX))); break;
            }
        }
        // The label's offset goes into the low half in the second pass, so there is no operand
        // word.
        if (arg < args.size() && top == 0x84 && IsIdentifier(args[arg])) {
            l.value_label = args[arg++];
        } else if (arg < args.size()) {
            if (scope_set) Fail("a variable operand leaves no room for an immediate");
            // Signed and unsigned spelling both fit: -1 and 0xFFFF give the same low half. With
            // top byte 0xD9 and type i, a 2 after the function's name makes the word 0xD9020002.
            const int64_t imm = Integer(args[arg++], INT16_MIN, UINT16_MAX);
            // The second byte of a set holds its comparison kind, which a larger number would
            // overwrite.
            if (name == "set" && (imm < 0 || imm > 0xFF)) Fail("set keeps only its low byte free");
            l.word |= uint32_t(imm) & 0xFFFF;
        }
        if (arg < args.size()) Fail("unexpected '" + args[arg] + "'");
        return l;
    }

    // A reference, so the context must live as long as the assembler.
    const AsmContext& context_;
    AssembledCode out_;
    int line_ = 0;
};

}  // namespace

// The table may hold null entries, which are passed over.
bool Asm_IsBuiltinVariable(const std::string& name)
{
    for (const char* builtin : BuiltinVariableNames)
        if (builtin != nullptr && name == builtin) return true;
    return false;
}

// Answers null for a scope without a name, such as an object's index.
const char* Asm_ScopeName(int32_t scope)
{
    for (const ScopeName& s : kScopes)
        if (s.scope == scope) return s.name;
    return nullptr;
}

// Each call has its own assembler, so labels and locals do not carry over from one text to the
// next. The first error ends the work with a std::runtime_error.
AssembledCode Assemble(const std::string& text, const AsmContext& context)
{
    Assembler assembler(context);
    return assembler.Run(text);
}
