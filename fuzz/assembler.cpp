// Byte-code assembly as `datafile build` takes a code entry's file: the
// assembler, the code writers and their VARI and FUNC chains. What builds is
// disassembled as `datafile info` lists it and built again from that text:
// every entry's words come back the same. The first byte chooses the file's
// byte-code version and runtime, the entry's arguments and whether a second
// entry starts at its label "tail"; the rest is the assembly text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/support/runner_reset.h"
#include "disassembler.h"
#include "fuzz_support.h"
#include "input_files.h"
#include "manifest.h"
#include "room/scene/room_switch.h"
#include "runner/loading/code_chunks.h"
#include "runner/loading/game_data.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/variables.h"

namespace {

struct Entry {
    std::string name, file, extra;
};

std::string Folder() { return Fuzz_SaveArea() + "asm/"; }

std::string Manifest(uint8_t form, const std::vector<Entry>& entries)
{
    const bool new_format = form & 1;
    std::string m = std::string("{\"header\": {\"name\": \"t\", \"bytecode_version\": ") + (new_format ? "16" : "14") +
                    (new_format && (form & 2) ? ", \"info_flags\": [\"object_runtime\"]" : "") +
                    ", \"room_order\": [0]}, \"rooms\": [{\"name\": \"room0\"}], \"objects\": [{\"name\": \"obj_ball\"}], "
                    "\"code\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        m += (i ? ", " : "") + std::string("{\"name\": \"") + entries[i].name + "\"";
        if (!entries[i].file.empty()) m += ", \"file\": \"" + entries[i].file + "\"";
        if (!entries[i].extra.empty()) m += ", " + entries[i].extra;
        m += "}";
    }
    return m + "]}";
}

void WriteFile(const std::string& name, const std::string& text)
{
    std::ofstream(Folder() + name, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

// The manifest built; empty when it is refused.
std::vector<uint8_t> Build(const std::string& manifest)
{
    WriteFile("game.json", manifest);
    std::vector<uint8_t> bytes;
    try {
        bytes = BuildDataFileFromManifest(Folder() + "game.json", "");
    } catch (const std::exception&) {
        bytes.clear();
    }
    InputFiles_Reset();
    return bytes;
}

void Clean()
{
    ResetRunnerToProcessStart();
    Room_InstallServices();
    Variable_ResetNames();
    Builtin_FreeAll();
}

// Loaded as `datafile info` loads a file: the container and header, names
// left unresolved.
bool Load(const std::vector<uint8_t>& bytes)
{
    Clean();
    CodeChunks_Settings().resolve_names = false;
    return GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader();
}

// Each entry's words as the file holds them.
std::vector<std::vector<uint32_t>> FileWords(const std::vector<uint8_t>& bytes)
{
    std::vector<std::vector<uint32_t>> words;
    LoadError error;
    CodeReferences refs;
    if (!Load(bytes) || !CodeReferences_Build(refs, error)) return words;
    for (const CodeEntryLayout& e : refs.entries) {
        std::vector<uint32_t>& entry = words.emplace_back();
        for (uint32_t at = 0; at + 4 <= e.length; at += 4) {
            uint32_t w = 0;
            std::memcpy(&w, GameData_State().file.bytes + e.code + at, 4);
            entry.push_back(w);
        }
    }
    return words;
}

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    if (size < 1) return 0;
    static const bool made = [] {
        std::filesystem::create_directories(Folder());
        return true;
    }();
    (void)made;  // once per process
    const uint8_t form = data[0];
    WriteFile("a.asm", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::vector<Entry> entries = {{"scr_a", "a.asm", "\"arguments\": " + std::to_string((form >> 2) & 3)}};
    if ((form & 1) && (form & 0x10)) entries.push_back({"scr_b", "", "\"shares\": \"scr_a\", \"at\": \"tail\""});
    const std::string manifest = Manifest(form, entries);
    const std::vector<uint8_t> first = Build(manifest);
    if (first.empty()) {
        Clean();
        return 0;
    }

    std::vector<DisassembledEntry> listed;
    bool new_format = false;
    std::string error;
    if (!Load(first) || !DisassembleLoadedCode(&listed, &new_format, &error)) Fail("a built file does not disassemble", error);
    std::vector<Entry> again;
    for (size_t i = 0; i < listed.size(); ++i) {
        const DisassembledEntry& e = listed[i];
        if (!e.shares.empty()) {
            again.push_back({e.name, "", "\"shares\": \"" + e.shares + "\", \"at\": \"" + e.at + "\""});
            continue;
        }
        const std::string file = "listed" + std::to_string(i) + ".asm";
        WriteFile(file, e.text);
        again.push_back({e.name, file, "\"arguments\": " + std::to_string(e.arguments) + ", \"flags\": " + std::to_string(e.flags)});
    }
    const std::vector<uint8_t> second = Build(Manifest(form, again));
    std::string listing;
    for (const DisassembledEntry& e : listed) listing += e.name + ":\n" + e.text;
    if (second.empty()) Fail("the disassembly of a built file does not build", listing);
    if (FileWords(second) != FileWords(first)) Fail("the disassembly builds other words", listing);
    Clean();
    return 0;
}
