// A refusal at a place in the code is told at that place: the entry as the
// manifest names it ("code.NAME"), the line of its assembly text from the
// debug information beside the file (else the instruction's offset), and
// the instruction as "datafile info" lists it.
#include "check.h"

#include <string>
#include <vector>

#include "inspect.h"
#include "main/game_check.h"
#include "runner/datafile/debug_info.h"

namespace {

// The code of each entry as "datafile info" lists it (empty when the file's
// code cannot be read).
struct Listing {
    std::vector<DisassembledEntry> entries;

    // The entry whose text holds the code entry `index` runs: the entry
    // itself, or the one whose block it shares.
    const DisassembledEntry* Owner(int index) const
    {
        if (index < 0 || size_t(index) >= entries.size()) return nullptr;
        const DisassembledEntry* e = &entries[size_t(index)];
        if (!e->shares.empty())
            for (const DisassembledEntry& owner : entries)
                if (owner.name == e->shares) return &owner;
        return e;
    }
    // The instruction at `offset` of the block entry `index` runs in.
    std::string Instruction(int index, int32_t offset) const
    {
        const DisassembledEntry* e = Owner(index);
        if (e == nullptr) return std::string();
        size_t at = 0;
        for (size_t line = 0; at <= e->text.size(); ++line) {
            size_t end = e->text.find('\n', at);
            if (end == std::string::npos) end = e->text.size();
            if (line < e->line_offsets.size() && e->line_offsets[line] == uint32_t(offset))
                return e->text.substr(at, end - at);
            at = end + 1;
        }
        return std::string();
    }
};

// The line of the entry's assembly text that holds the instruction at
// `offset`; 0 when the debug information gives none.
uint32_t AssemblyLine(int index, int32_t offset)
{
    std::vector<uint32_t> pairs;
    if (!DebugInfo_AssemblyLines(index, &pairs)) return 0;
    uint32_t line = 0;
    for (size_t k = 0; k + 1 < pairs.size() && pairs[k] <= uint32_t(offset); k += 2) line = pairs[k + 1];
    return line;
}

// "code.NAME line L (INSTRUCTION)", NAME the entry whose assembly holds the
// instruction.
std::string Place(const Listing& listing, const CodePlace& place)
{
    const DisassembledEntry* e = listing.Owner(place.entry);
    std::string where = "code." + (e != nullptr ? e->name : "#" + std::to_string(place.entry));
    if (const uint32_t line = AssemblyLine(place.entry, place.offset)) where += " line " + std::to_string(line);
    else where += " at offset " + std::to_string(place.offset);
    const std::string instruction = listing.Instruction(place.entry, place.offset);
    if (!instruction.empty()) where += " (" + instruction + ")";
    return where;
}

}  // namespace

bool ReportGameCheck(const char* path, std::FILE* out, std::FILE* err)
{
    const GameCheck check = Runner_CheckGameFile(path);
    for (const std::string& warning : check.warnings) std::fprintf(err, "%s: warning: %s\n", path, warning.c_str());
    if (check.refusals.empty()) {
        std::fprintf(out, "%s: good (%zu chunks)\n", path, check.chunks);
        return true;
    }
    // The listing places refusals in code; a refusal of the load has no
    // place, and the file is not read a second time for it.
    Listing listing;
    bool placed = false;
    for (const RunnerRefusal& refusal : check.refusals) placed = placed || !refusal.places.empty();
    if (placed) {
        std::string unread;
        DisassembleDataFile(path, &listing.entries, &unread);
        DebugInfo_LoadBeside(path);
    }
    for (const RunnerRefusal& refusal : check.refusals) {
        const std::string text = OneLine(refusal.text);
        if (refusal.places.empty()) std::fprintf(err, "%s: %s\n", path, text.c_str());
        for (const CodePlace& place : refusal.places)
            std::fprintf(err, "%s: %s: %s\n", path, Place(listing, place).c_str(), text.c_str());
    }
    // The data of a game whose code is native (the duel's) runs only in the
    // program that brings that code.
    if (check.loaded && !check.byte_code)
        std::fprintf(err, "%s: it holds no byte code: only a program with the game's own native code runs it\n", path);
    DebugInfo_Reset();
    return false;
}
