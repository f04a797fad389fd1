#include "main/game_check.h"

#include "core/errors/error.h"
#include "core/system/console.h"
#include "draw/assets/data_chunks.h"
#include "main/index_audit.h"
#include "main/install.h"
#include "physics/data_audit.h"
#include "platform/extensions/extensions.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_header.h"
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
            Variable_InitGlobalFlags();
            if (Code_Constant_Prepare()) Script_Prepare();
            for (RunnerRefusal& refusal : CodeChunks_CheckEntries()) check.refusals.push_back(std::move(refusal));
            // The game's start and end stop on an extension file's function that names nothing.
            for (std::string& text : Extension_UnlocatedFileFunctions())
                check.refusals.push_back(RunnerRefusal{std::move(text), {}});
            IndexAudit audit = Index_Audit();
            for (std::string& text : audit.dangling) check.refusals.push_back(RunnerRefusal{std::move(text), {}});
            // Physics values past what Box2D holds: refused as each body binds.
            for (std::string& text : Physics_AuditData()) check.refusals.push_back(RunnerRefusal{std::move(text), {}});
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
