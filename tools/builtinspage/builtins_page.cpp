// The registries are filled as the runner fills them: its subsystems
// installed and started (the named constants, and the functions registered
// then), then the header pre-pass's groups in order, once as for a game of
// the first generation and once as for the second, whose families differ in
// a few names.
#include "builtins_page.h"

#include "builtin_signatures.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "main/install.h"
#include "registries.h"
#include "runner/loop/runner_main.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/constants.h"

namespace {

struct Function {
    std::string name;
    std::string counts;  // as the page writes them
    std::string family;
    int least = 0, largest = 0;  // largest -1: any number more
};

struct Registries {
    std::vector<Function> functions;  // registration order, each name once (the first record answers it)
    std::vector<std::pair<std::string, double>> constants;  // each name once, the value Find answers
};

std::string Counts(int id)
{
    int least = 0, largest = 0, fixed = 0;
    Builtin_Get(id, nullptr, nullptr, &fixed, nullptr);
    Builtin_GetCounts(id, &least, &largest);
    if (fixed >= 0) return std::to_string(fixed);
    if (largest == BUILTIN_NO_LARGEST) return least == 0 ? "any" : std::to_string(least) + " or more";
    if (largest == least + 1) return std::to_string(least) + " or " + std::to_string(largest);
    return std::to_string(least) + " to " + std::to_string(largest);
}

// "Graphic.." is the pre-pass's log label of the graphics family.
std::string FamilyName(const char* label)
{
    std::string name = label;
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

Registries Collect(bool second_generation)
{
    RunnerRegistries_Fill(second_generation);
    Registries out;
    std::set<std::string> seen;
    const auto take = [&](int from, const std::string& family) {
        for (int id = from; id < Builtin_Count(); ++id) {
            const char* name = nullptr;
            Builtin_Get(id, &name, nullptr, nullptr, nullptr);
            if (!seen.insert(name).second) continue;
            // A fixed count takes exactly that many by name (more are ignored).
            int least = 0, largest = 0, fixed = 0;
            Builtin_GetCounts(id, &least, &largest);
            Builtin_Get(id, nullptr, nullptr, &fixed, nullptr);
            if (fixed >= 0) largest = fixed;
            else if (largest == BUILTIN_NO_LARGEST) largest = -1;
            out.functions.push_back(Function{name, Counts(id), family, least, largest});
        }
    };
    // The cameras' and views' functions register as the subsystems start.
    take(0, "Camera");
    // The header pre-pass of a game of this generation.
    size_t groups = 0;
    const BuiltinGroup* group = Runner_BuiltinGroups(&groups);
    for (size_t g = 0; g < groups; ++g) {
        const int from = Builtin_Count();
        if (group[g].register_group) group[g].register_group();
        take(from, FamilyName(group[g].label));
    }
    for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
        const char* name = Code_Constant_NameAt(i);
        if (!seen.insert(std::string("constant ") + name).second) continue;
        const RValue* value = Code_Constant_Find(name);
        out.constants.emplace_back(name, value != nullptr ? value->val : 0.0);
    }
    RunnerRegistries_Clear();
    return out;
}

std::string Number(double value)
{
    char text[64];
    if (value == std::floor(value) && std::fabs(value) < 1e15) std::snprintf(text, sizeof text, "%.0f", value);
    else std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A constant's family: its name up to the first "_" ("vk" of vk_left), or
// "general" for a name without one (self, pi).
std::string Prefix(const std::string& name)
{
    const size_t bar = name.find('_');
    return bar == std::string::npos || bar == 0 ? std::string("general") : name.substr(0, bar);
}

}  // namespace

std::string BuiltinsPage(const std::vector<BuiltinSignature>& signatures)
{
    const Registries first = Collect(false);
    const Registries second = Collect(true);
    std::map<std::string, const Function*> in_second;
    for (const Function& f : second.functions) in_second[f.name] = &f;
    std::set<std::string> in_first;
    for (const Function& f : first.functions) in_first.insert(f.name);

    // The families in the order of the first generation's pre-pass; a name
    // only the second generation registers joins its family there.
    std::vector<std::string> families;
    std::map<std::string, std::vector<std::string>> rows;
    const auto row = [&](const std::string& family, const std::string& text) {
        if (rows.find(family) == rows.end()) families.push_back(family);
        rows[family].push_back(text);
    };
    std::map<std::string, const BuiltinSignature*> signature_of;
    for (const BuiltinSignature& s : signatures) signature_of.emplace(s.name, &s);
    // The arguments and answer cells: "none" for no arguments, and a function
    // the table lacks said so (the test command refuses that page).
    const auto said = [&](const std::string& name) {
        const auto it = signature_of.find(name);
        if (it == signature_of.end()) return std::string(" (not listed) | (not listed) |");
        const BuiltinSignature& s = *it->second;
        return " " + (s.arguments.empty() ? std::string("none") : s.arguments) + " | " + s.answer + " |";
    };
    size_t count = 0;
    for (const Function& f : first.functions) {
        std::string counts = f.counts;
        const auto other = in_second.find(f.name);
        if (other == in_second.end()) counts += " (first generation only)";
        else if (other->second->counts != f.counts) counts += " (second generation: " + other->second->counts + ")";
        row(f.family, "| `" + f.name + "` | " + counts + " |" + said(f.name));
        ++count;
    }
    for (const Function& f : second.functions) {
        if (in_first.count(f.name)) continue;
        row(f.family, "| `" + f.name + "` | " + f.counts + " (second generation only) |" + said(f.name));
        ++count;
    }

    std::string page =
        "# Built-in functions and constants\n"
        "\n"
        "Every built-in function the runner registers, with the number of\n"
        "arguments it takes, its arguments in call order and what it answers, and\n"
        "every named constant with its value. This page is made from the runner's\n"
        "own registries and the table of arguments and answers in\n"
        "`docs/source/builtins.tsv` by `bash scripts/builtins_page.sh`, and the\n"
        "test command fails when the two differ or a function is missing from\n"
        "the table: do not edit it by hand.\n"
        "\n"
        "Byte code calls a function by its name with `call.i NAME ARGC`\n"
        "([assembly.md](assembly.md)), the first argument pushed last. The\n"
        "arguments column names them in call order: `[name]` may be left out\n"
        "(from the end), `...` stands for any number more, and \"none\" takes\n"
        "none; an argument the function does not read is named `unused`, or\n"
        "`arg1`, `arg2`, ... for a service this runner does not have. The\n"
        "answer column says what the call answers: \"nothing\" is no\n"
        "value of its own (the call still pushes 0, to drop with `popz.v`); a\n"
        "handle or id of -1 (-4, `noone`, for instances) names nothing; \"1 or\n"
        "0\" is a number used as true or false. A handle of a data structure\n"
        "(the `ds_` functions) that names none answers 0 after the notice \"Data\n"
        "structure with index does not exist.\" (the game goes on), where its\n"
        "row says nothing else. Functions of services this\n"
        "runner does not have (consoles, stores, social networks) are registered\n"
        "so that games calling them still load; their answers say what they\n"
        "give here. The takes column says what ARGC may be:\n"
        "`3` means three (fewer is refused when the code is checked; more are\n"
        "passed, and read only where the answer says so), `2 to 5`, `1 or 2` and\n"
        "`2 or more` give a range, `any`\n"
        "any count. A few functions are registered only for games of one\n"
        "generation (the manifest's `version`: a major version of 2 or more is the\n"
        "second); the column says so. A script\n"
        "or an extension function of the game's own with the same name is called\n"
        "instead of the built-in.\n"
        "The object runtime's entry points (`@@NewObject@@` and the rest) are in\n"
        "the Vandu family; [object-runtime.md](object-runtime.md) shows how to use\n"
        "them. In a game on the object runtime `instance_create`,\n"
        "`instance_create_depth`, `instance_create_layer` and `instance_find`\n"
        "answer the instance itself, not its id (see \"With-blocks over values\"\n"
        "there).\n"
        "\n"
        "Code knows constants by value only: write `push.d 37`, not `vk_left`\n"
        "(see \"Names of assets and constants\" in assembly.md).\n"
        "\n";
    page += "## Functions\n\n" + std::to_string(count) + " functions in " + std::to_string(families.size()) +
            " families, in the order the runner registers them.\n\n";
    for (const std::string& family : families) {
        page += "### " + family + " (" + std::to_string(rows[family].size()) +
                ")\n\n| function | takes | arguments | answer |\n|---|---|---|---|\n";
        for (const std::string& text : rows[family]) page += text + "\n";
        page += "\n";
    }

    std::vector<std::string> prefixes;
    std::map<std::string, std::vector<std::string>> constants;
    for (const auto& [name, value] : first.constants) {
        const std::string prefix = Prefix(name);
        if (constants.find(prefix) == constants.end()) prefixes.push_back(prefix);
        constants[prefix].push_back("| `" + name + "` | " + Number(value) + " |");
    }
    page += "## Constants\n\n" + std::to_string(first.constants.size()) +
            " named constants, grouped by the start of their names, in the order the runner registers them.\n\n";
    for (const std::string& prefix : prefixes) {
        page += "### " + (prefix == "general" ? prefix : prefix + "_") + "\n\n| constant | value |\n|---|---|\n";
        for (const std::string& text : constants[prefix]) page += text + "\n";
        page += "\n";
    }
    page.pop_back();
    return page;
}

std::vector<std::string> BuiltinSignatureFaults(const std::vector<BuiltinSignature>& signatures)
{
    std::map<std::string, Function> registered;
    std::vector<std::string> order;
    for (bool second : {false, true})
        for (const Function& f : Collect(second).functions)
            if (registered.emplace(f.name, f).second) order.push_back(f.name);
    std::vector<std::string> faults;
    std::set<std::string> seen;
    for (const BuiltinSignature& s : signatures) {
        if (!seen.insert(s.name).second) faults.push_back(s.name + ": listed twice");
        const auto it = registered.find(s.name);
        if (it == registered.end()) {
            faults.push_back(s.name + ": no built-in of that name is registered");
            continue;
        }
        int least = 0, largest = 0;
        BuiltinSignature_Counts(s.arguments, &least, &largest);
        if (least != it->second.least || largest != it->second.largest)
            faults.push_back(s.name + ": \"" + s.arguments + "\" does not fit the registered count " +
                             it->second.counts);
    }
    for (const std::string& name : order)
        if (!seen.count(name)) faults.push_back(name + ": registered, but not in the table");
    return faults;
}
