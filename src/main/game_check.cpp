#include "main/game_check.h"

#include <cstdio>

#include "audio/sound.h"
#include "core/errors/error.h"
#include "core/system/console.h"
#include "draw/assets/data_chunks.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"
#include "main/index_audit.h"
#include "main/install.h"
#include "physics/data_audit.h"
#include "platform/extensions/extensions.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_data_state.h"
#include "runner/datafile/game_options.h"
#include "runner/loading/game_data.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"
#include "script/builtins/constants.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/variables/global_variables.h"

namespace {

std::vector<RunnerRefusal>* g_refusals = nullptr;
DummyConsole g_quiet;

// Every fatal report is a refusal: a name the load could not resolve comes
// with the places that use it.
void KeepFatal(const char* text, bool fatal)
{
    if (!fatal || g_refusals == nullptr) return;
    const std::vector<RunnerRefusal>& names = CodeChunks_RefusedNames();
    if (!names.empty() && names.back().text == text) g_refusals->push_back(names.back());
    else g_refusals->push_back(RunnerRefusal{text, {}});
}

// The boxes of the preparation say why it stops.
void KeepBox(const char* text)
{
    if (g_refusals != nullptr) g_refusals->push_back(RunnerRefusal{text, {}});
}

void KeepLoadError(GameCheck& check)
{
    check.refusals.push_back(RunnerRefusal{LoadError_Text(GameData_Error()), {}});
}

const ChunkEntry* FindChunk(uint32_t tag)
{
    for (const ChunkEntry& c : GameData_State().chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

// Every sound whose file image in AUDO the runner would not play, named, in
// the words the build refuses its file with. The runner leaves such a sound
// silent and says nothing a player sees; the readers have already held the
// records to the file.
std::vector<std::string> SoundRefusals()
{
    std::vector<std::string> refusals;
    const ChunkEntry* sond = FindChunk(tags::SOND);
    if (sond == nullptr) return refusals;
    DataFile& file = GameData_WritableState().file;
    LoadError error;
    DataReader sounds(file, error, tags::SOND, sond->offset + 8, sond->offset + 8 + sond->length);
    const RecordList list = sounds.List(sounds.begin());
    RecordList entries;
    if (const ChunkEntry* audo = FindChunk(tags::AUDO)) {
        DataReader images(file, error, tags::AUDO, audo->offset + 8, audo->offset + 8 + audo->length);
        entries = images.List(images.begin());
    }
    // With audio groups a sound of another group has its image in that group's file.
    const ChunkEntry* agrp = FindChunk(tags::AGRP);
    const bool grouped = agrp != nullptr && agrp->length >= 4 && sounds.U32(agrp->offset + 8) > 0;
    const bool new_audio = Options().Flag(option_bit::kNewAudio);
    for (uint32_t i = 0; i < list.count && sounds.ok(); ++i) {
        const uint32_t record = sounds.Entry(list, i);
        if (record == 0 || file.size - record < 36) continue;
        const char* name = sounds.StringAt(record);
        const int32_t kind = sounds.I32(record + 4);
        const char* type = sounds.StringAt(record + 8);
        const int32_t group = sounds.I32(record + 28), index = sounds.I32(record + 32);
        if (!sounds.ok() || index < 0 || (new_audio && grouped && group != 0)) continue;
        char what[300];
        std::snprintf(what, sizeof what, "sound %u \"%s\"", i, name ? name : "");
        const uint32_t offset = uint32_t(index) < entries.count ? sounds.U32(entries.entries + uint64_t(index) * 4) : 0;
        uint32_t length = 0;
        if (offset != 0 && uint64_t(offset) + 4 <= file.size) length = sounds.U32(offset);
        if (offset == 0 || uint64_t(offset) + 4 > file.size || length > file.size - offset - 4) {
            refusals.push_back(std::string(what) + ": its AUDO entry " + std::to_string(index) + " is missing or lies outside the file");
            continue;
        }
        const std::string fault = Sound_ImageFault(new_audio, kind, type ? type : "", file.bytes + offset + 4, length);
        if (!fault.empty()) refusals.push_back(std::string(what) + " cannot be played: " + fault);
    }
    return refusals;
}

// Every skeleton sprite whose JSON or atlas the skeleton reader refuses
// (the runner keeps it, and its instances draw and collide with nothing),
// or whose page image does not decode (it draws nothing of that page).
std::vector<std::string> SkeletonRefusals()
{
    std::vector<std::string> refusals;
    for (int i = 0; i < Sprite_Count(); ++i) {
        const CSprite* s = Sprite_Get(i);
        if (s == nullptr || s->kind != kSpriteSkeleton || s->skeleton == nullptr) continue;
        const std::string sprite = "sprite " + std::to_string(i) + " \"" + (s->name ? s->name : "") + "\": ";
        if (!s->skeleton->IsValid()) refusals.push_back(sprite + "its skeleton does not read: " + s->skeleton->error);
        else if (!s->skeleton->page_error.empty())
            refusals.push_back(sprite + "its skeleton's page does not read: " + s->skeleton->page_error);
    }
    return refusals;
}

}  // namespace

GameCheck Runner_CheckGameFile(const std::string& path)
{
    GameCheck check;
    // The runner's notices are not the check's answer; reports reach the
    // sink only, and no box is shown.
    tagIConsole* const consoles[] = {ErrorConsole, DebugConsole, LogConsole};
    ErrorConsole = DebugConsole = LogConsole = &g_quiet;
    g_refusals = &check.refusals;
    Runner_ResetSettings();
    RunnerSettings& settings = Runner_Settings();
    settings.game_file = path;
    settings.headless = true;
    settings.no_errors = true;
    settings.no_audio = true;
    GameData_Reset();
    Run_ResetAll();
    Runner_InstallAll();
    Runner_InitSubsystems();
    Error_SetSink(KeepFatal);
    Error_State().suppressed = true;
    ScriptHost host = Script_Host();
    host.messageBox = nullptr;  // the load's own error says why a file is not read
    Script_SetHost(host);

    // The runner's start-up without its window, then the steps of its
    // preparation that refuse a game without running its code.
    if (!RunnerLoadGame()) {
        KeepLoadError(check);
    } else {
        // Every page is read now, whatever options.ini says: one its reader
        // refuses would otherwise show only when first drawn.
        settings.create_textures_on_demand = false;
        check.chunks = GameData_State().chunks.size();
        if (!GameData_ReadHeader() || !LoadGameData()) {
            KeepLoadError(check);
        } else {
            host = Script_Host();
            host.messageBox = KeepBox;
            Script_SetHost(host);
            check.loaded = true;
            for (const std::string& text : TXTR_RefusedPages()) check.refusals.push_back(RunnerRefusal{text, {}});
            check.byte_code = Code_HasCodeChunk();
            // The start-up up to the first room: the global initialisation
            // entries and (object runtime) the start-up pass of the scripts
            // run as the runner runs them; what would end the run is refused.
            const auto stated_since = [&check](size_t first) {
                for (size_t i = first; i < check.refusals.size(); ++i) check.stated.push_back(i);
            };
            size_t first = check.refusals.size();
            Variable_InitGlobalFlags();
            if (Code_Constant_Prepare()) Script_Prepare();
            for (RunnerRefusal& refusal : CodeChunks_CheckEntries()) check.refusals.push_back(std::move(refusal));
            // The game's start and end stop on an extension file's function that names nothing.
            for (std::string& text : Extension_UnlocatedFileFunctions())
                check.refusals.push_back(RunnerRefusal{std::move(text), {}});
            stated_since(first);
            for (std::string& text : SoundRefusals()) check.refusals.push_back(RunnerRefusal{std::move(text), {}});
            for (std::string& text : SkeletonRefusals()) check.refusals.push_back(RunnerRefusal{std::move(text), {}});
            IndexAudit audit = Index_Audit();
            for (std::string& text : audit.dangling) check.refusals.push_back(RunnerRefusal{std::move(text), {}});
            // Physics values past what Box2D holds: refused as each body binds.
            first = check.refusals.size();
            for (std::string& text : Physics_AuditData()) check.refusals.push_back(RunnerRefusal{std::move(text), {}});
            stated_since(first);
            check.warnings = std::move(audit.warnings);
        }
    }

    Runner_FreeAll();
    Runner_ResetInstalled();
    Run_ResetAll();
    GameData_Reset();
    Runner_ResetSettings();
    Header_ResetSettings();
    Error_Reset();
    g_refusals = nullptr;
    ErrorConsole = consoles[0];
    DebugConsole = consoles[1];
    LogConsole = consoles[2];
    return check;
}
