// The byte-code assembler: readable text to instruction words. Names are
// never resolved here: variable and function operands are left for the
// VARI and FUNC chains that the code writers build, so every program goes
// through the runner's own patching.
//
// One instruction per line: `name[.kind][.type[.type]] [operand] [immediate]`.
//   names      the instruction dump's: push pushv push.l push.g push.b push.i
//              pop popv dup conv mul div rem mod add sub and or xor neg not shl
//              shr set b bt bf call pushenv popenv ret exit popz break
//   types      .d .f .i .l .b .v .s .ds .~ .u .e (and .t10 - .t14); operators
//              take two (first the top of the stack), single-type forms one,
//              branches none. push.i takes .e and push.l/.g/.b take .v when
//              none is given. A constant push of an int32, int64 or bool is
//              written `push.int32`, `push.int64`, `push.bool` (push.i, push.l
//              and push.b are other instructions).
//   kind       set only: .lt .le .eq .ne .ge .gt (or .k0 - .k255)
//   operands   by the first type, when the instruction carries one: numbers
//              (`bits:0x...` gives a double's or float's raw bits), true/false,
//              "quoted text" with \" \\ \n \t \r escapes (a STRG entry),
//              `call.i NAME ARGC` (NAME may be an entry point such as @@This@@
//              or $PRINT; or `call.i #ID ARGC`), a variable reference
//              (below; pop's operand is always one); branches take a label or
//              a signed word count; push.int32 a label's byte offset.
//   immediate  the low 16 bits as a signed number (push.i's value, call's
//              argument count, popv's and operators' sub-codes); push.i
//              also takes a label (its byte offset, at most 32767).
// Variable reference: `[*][+][!]SCOPE.NAME[[]]`: SCOPE is self other all
// noone global builtin local local_or_self member element global_chain
// scope_chain argument none, a number or an object's name; NAME a variable
// name or #N (a raw id, no VARI record). `*` the scope is taken from the
// stack, `+` it is an instance id, `!` the stored value is not
// configurable, `[]` an array index is taken from the stack.
// `pushenv.v L` is a with-block over the object value on the stack (object
// runtime), `pushenv L` over the int32 target.
// Also: `label:` (alone or before an instruction), `; comment`,
// `.line N` (the following instructions sit on line N of the entry's
// source text), `.word 0x...` (a raw word).
//
// Try statements of object-runtime code: `call.i @@try_hook@@ 2` takes two
// constant positions (byte offsets, -1 for none) pushed right before it
// (`push.i`, `push.int32` or `push.d`, each then converted to .v), the
// finally position first, then the catch one. Its catch and finally blocks
// start with the thrown value on the stack as it stood before those two
// pushes, so a normal entry into a finally block pushes one value too (any)
// to arrive at the same depth. `push.i LABEL` and `push.int32 LABEL` push a
// label's byte offset in the entry's text (the block's, for entries that
// share it), so nobody counts bytes by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Which VARI namespace a variable reference goes to.
enum class AsmVariableKind { Global, Instance, Local, LookUp };

struct AsmVariableRef {
    uint32_t instruction = 0;  // byte offset of the instruction word in the code
    std::string name;
    AsmVariableKind kind = AsmVariableKind::Instance;
    int32_t slot = 0;  // locals: the slot
};

struct AsmFunctionRef {
    uint32_t instruction = 0;
    std::string name;
};

struct AssembledCode {
    std::vector<uint32_t> words;  // current numbering; reference operands hold only their flag bits
    std::vector<AsmVariableRef> variables;
    std::vector<AsmFunctionRef> functions;
    std::vector<std::pair<uint32_t, uint32_t>> lines;  // (code offset, line number from 1), per instruction
    std::vector<uint32_t> text_lines;                   // per instruction: its line of the assembly text, from 1
    std::map<std::string, uint32_t> labels;            // byte offsets
    std::vector<std::string> locals;                   // local names by slot
};

struct AsmContext {
    std::string where;                                    // "code.scr_move" for messages
    std::function<uint32_t(const std::string&)> string_index;  // STRG index of a text
    std::function<int32_t(const std::string&)> object_index;   // -1 when no object has the name
    std::vector<std::string> locals;                      // declared local names (slots 0, 1, ...)
};

// Throws std::runtime_error "code.scr_move line 4: unknown label 'top'".
AssembledCode Assemble(const std::string& text, const AsmContext& context);

// True when the name is a built-in variable (written as a look-up record).
bool Asm_IsBuiltinVariable(const std::string& name);

// Scope names of variable references, for the disassembler.
const char* Asm_ScopeName(int32_t scope);  // null when the scope has no name
