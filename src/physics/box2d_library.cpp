// Built on its own (no unity batch): the assembly below defines Box2D's
// names, which the files that include Box2D's headers only refer to.
#include "physics/box2d_library.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "core/errors/error.h"
#include "os/files/dynamic_library.h"
#include "physics/box2d_symbols.h"

// Each function is a jump through its own slot. A slot starts at a stub
// that hands its address to box2d_stub_resolve, which keeps the caller's
// argument registers (the integer ones, xmm0-7 and al), opens the library
// (every slot filled), and goes on through the slot as if called. None of
// it goes through the dynamic loader's lazy binding: LD_BIND_NOW changes
// nothing. Each object is writable room filled by a copy of the library's
// own (vtables and typeinfo: the library's functions and names), so a shape
// made here is one the library's code would have made.
#define BOX2D_TRAMPOLINE(symbol) "box2d_trampoline " #symbol "\n"
#define BOX2D_SLOT(symbol) ".Lslot_" #symbol ": .quad .Llazy_" #symbol "\n"
#define BOX2D_OBJECT_ADDRESS(symbol, capacity) ".quad " #symbol "\n"
#define BOX2D_OBJECT(symbol, capacity) "box2d_object " #symbol ", " #capacity "\n"

asm(R"(
    .macro box2d_trampoline name
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    jmp *.Lslot_\name(%rip)
.Llazy_\name:
    leaq .Lslot_\name(%rip), %r11
    jmp box2d_stub_resolve
    .size \name, . - \name
    .endm

    .macro box2d_object name, capacity
    .globl \name
    .type \name, @object
    .p2align 4
\name:
    .zero \capacity
    .size \name, \capacity
    .endm

    .pushsection .text
)" PHYSICS_BOX2D_FUNCTIONS(BOX2D_TRAMPOLINE) R"(
    .p2align 4
    .type box2d_stub_resolve, @function
box2d_stub_resolve:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r11
    subq $128, %rsp
    movaps %xmm0, 0(%rsp)
    movaps %xmm1, 16(%rsp)
    movaps %xmm2, 32(%rsp)
    movaps %xmm3, 48(%rsp)
    movaps %xmm4, 64(%rsp)
    movaps %xmm5, 80(%rsp)
    movaps %xmm6, 96(%rsp)
    movaps %xmm7, 112(%rsp)
    call Box2DLibrary_LoadForStub
    movaps 0(%rsp), %xmm0
    movaps 16(%rsp), %xmm1
    movaps 32(%rsp), %xmm2
    movaps 48(%rsp), %xmm3
    movaps 64(%rsp), %xmm4
    movaps 80(%rsp), %xmm5
    movaps 96(%rsp), %xmm6
    movaps 112(%rsp), %xmm7
    addq $128, %rsp
    popq %r11
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmp *(%r11)
    .cfi_endproc
    .size box2d_stub_resolve, . - box2d_stub_resolve
    .popsection

    .pushsection .data
    .p2align 3
    .globl box2d_stub_slots
    .hidden box2d_stub_slots
box2d_stub_slots:
)" PHYSICS_BOX2D_FUNCTIONS(BOX2D_SLOT) R"(
    .globl box2d_stub_objects
    .hidden box2d_stub_objects
box2d_stub_objects:
)" PHYSICS_BOX2D_OBJECTS(BOX2D_OBJECT_ADDRESS) PHYSICS_BOX2D_OBJECTS(BOX2D_OBJECT) R"(
    .popsection
)");

extern "C" {
// In the order of the lists: the functions' slots, and our objects.
__attribute__((visibility("hidden"))) extern void* box2d_stub_slots[];
__attribute__((visibility("hidden"))) extern unsigned char* const box2d_stub_objects[];
void Box2DLibrary_LoadForStub();
}

namespace {

#define BOX2D_FUNCTION_NAME(symbol) #symbol,
constexpr const char* kFunctions[] = {PHYSICS_BOX2D_FUNCTIONS(BOX2D_FUNCTION_NAME)};

struct ObjectRoom {
    const char* name;
    size_t capacity;
};
#define BOX2D_OBJECT_ROOM(symbol, capacity) {#symbol, capacity},
constexpr ObjectRoom kObjects[] = {PHYSICS_BOX2D_OBJECTS(BOX2D_OBJECT_ROOM)};

struct Box2DState {
    // The run-time name of the package the build compiles against.
    std::string name = "libbox2d.so.2";
    std::once_flag once;
    bool loaded = false;
    std::string error;
};
Box2DState g_box2d;

// Every entry looked up first, then put in place: "" then, else why not
// (nothing put in place).
std::string Fill(OSLibrary* library)
{
    void* functions[std::size(kFunctions)];
    for (size_t i = 0; i < std::size(kFunctions); ++i)
        if ((functions[i] = OS_FindSymbol(library, kFunctions[i])) == nullptr) return OS_LibraryError();
    const void* objects[std::size(kObjects)];
    size_t sizes[std::size(kObjects)];
    for (size_t i = 0; i < std::size(kObjects); ++i) {
        if ((objects[i] = OS_FindSymbol(library, kObjects[i].name)) == nullptr) return OS_LibraryError();
        sizes[i] = OS_SymbolSize(objects[i]);
        if (sizes[i] == 0 || sizes[i] > kObjects[i].capacity)
            return std::string(kObjects[i].name) + " takes " + std::to_string(sizes[i]) + " bytes, " +
                   std::to_string(kObjects[i].capacity) + " kept for it";
    }
    // The objects first: a function a filled slot leads to may call through them.
    for (size_t i = 0; i < std::size(kObjects); ++i) std::memcpy(box2d_stub_objects[i], objects[i], sizes[i]);
    for (size_t i = 0; i < std::size(kFunctions); ++i)
        __atomic_store_n(&box2d_stub_slots[i], functions[i], __ATOMIC_RELEASE);
    return std::string();
}

}  // namespace

bool Box2DLibrary_Load(std::string* error)
{
    std::call_once(g_box2d.once, [] {
        OSLibrary* library = OS_LoadLibrary(g_box2d.name);
        const std::string why = library != nullptr ? Fill(library) : OS_LibraryError();
        g_box2d.loaded = why.empty();
        if (!g_box2d.loaded) g_box2d.error = "Could not load " + g_box2d.name + ": " + why;
    });
    if (!g_box2d.loaded && error != nullptr) *error = g_box2d.error;
    return g_box2d.loaded;
}

bool Box2DLibrary_Require()
{
    std::string error;
    if (Box2DLibrary_Load(&error)) return true;
    Error_ReportRuntime(error.c_str(), false);
    return false;
}

void Box2DLibrary_SetName(const char* name) { g_box2d.name = name; }

// The resolver's call: without the library there is nothing to go on to, so
// its absence ends the process as a fatal error does.
void Box2DLibrary_LoadForStub()
{
    std::string error;
    if (Box2DLibrary_Load(&error)) return;
    Error_Fatal("%s", error.c_str());
    Error_EndProcessNow();
}
