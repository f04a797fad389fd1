#include "variables_page.h"

#include <map>
#include <set>

#include "doc_table.h"
#include "registries.h"
#include "script/variables/builtin_variables.h"

namespace {

struct Registered {
    std::string name;
    bool game = false;      // a global of the game, not the instance's own
    bool writable = false;  // a setter was given
};

// The registry is the same for both generations: it is filled before any
// game is read.
std::vector<Registered> Collect()
{
    RunnerRegistries_Fill(false);
    std::vector<Registered> out;
    for (int32_t id = 0; id < Variable_BuiltinCount(); ++id) {
        const BuiltinVariable* v = Variable_GetBuiltin(id);
        out.push_back(Registered{v->name, id >= Variable_FirstGlobalIndex(), v->canSet != 0});
    }
    RunnerRegistries_Clear();
    return out;
}

}  // namespace

std::vector<VariableNote> VariableNotes_Parse(const std::string& text, std::vector<std::string>* faults)
{
    std::vector<VariableNote> out;
    for (DocTableRow& row : DocTable_Rows(text)) {
        bool whole = row.fields.size() == 5;
        for (const std::string& f : row.fields) whole = whole && !f.empty();
        if (!whole) {
            faults->push_back("line " + std::to_string(row.line) + ": not five non-empty tab-separated fields");
            continue;
        }
        auto& f = row.fields;
        out.push_back(VariableNote{std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]), std::move(f[4])});
    }
    return out;
}

std::string VariablesPage(const std::vector<VariableNote>& notes)
{
    std::map<std::string, const VariableNote*> note_of;
    for (const VariableNote& n : notes) note_of.emplace(n.name, &n);
    const std::vector<Registered> registered = Collect();
    size_t instance = 0;
    for (const Registered& r : registered) instance += r.game ? 0 : 1;

    std::string page =
        "# Built-in variables\n"
        "\n"
        "Every built-in variable the runner registers, in its registry order: the\n"
        "kind of value a read gives, whether code may write it, whether it is an\n"
        "array and how many entries an index selects, whether each instance has\n"
        "its own or the game has one, and the generation of game data it serves.\n"
        "This page is made from the runner's variable registry and the table in\n"
        "`docs/source/variables.tsv` by `bash scripts/builtins_page.sh`, and the\n"
        "test command fails when the two differ or a variable is missing from the\n"
        "table: do not edit it by hand.\n"
        "\n"
        "Byte code reaches them by name ([assembly.md](assembly.md#variable-references)):\n"
        "an instance's own with the `self` scope (`self.x`), another\n"
        "instance's or an object's with its scope (`other.id`, `obj_ball.x`), the\n"
        "game's with `builtin` or `self` (`builtin.score`); never under `global`.\n"
        "Writing a read-only variable stops the game with \"Pop :: Execution\n"
        "Error - Variable set failed NAME - read only variable?\". An array's\n"
        "entry is chosen with `[]`; an index outside the entries selects the first\n"
        "(alarm 0, view 0, background 0) unless the row says otherwise, and a\n"
        "read or write without an index uses it too. Every variable is registered for\n"
        "games of both generations (the manifest's `version`); the generation\n"
        "column names the one a variable serves when it serves only one, and the\n"
        "holds column says where it reads differently in the other.\n"
        "\n";
    page += std::to_string(registered.size()) + " variables: " + std::to_string(instance) + " of each instance, " +
            std::to_string(registered.size() - instance) + " of the game.\n\n";
    for (bool game : {false, true}) {
        page += game ? "## The game's\n\n" : "## Each instance's own\n\n";
        page += "| variable | kind | access | array | generation | holds |\n|---|---|---|---|---|---|\n";
        for (const Registered& r : registered) {
            if (r.game != game) continue;
            const auto it = note_of.find(r.name);
            const VariableNote unknown{r.name, "(not listed)", "(not listed)", "(not listed)", "(not listed)"};
            const VariableNote& n = it == note_of.end() ? unknown : *it->second;
            page += "| `" + r.name + "` | " + n.kind + " | " + (r.writable ? "writable" : "read-only") + " | " +
                    n.array + " | " + n.generation + " | " + n.holds + " |\n";
        }
        page += "\n";
    }
    page.pop_back();
    return page;
}

std::vector<std::string> VariableNoteFaults(const std::vector<VariableNote>& notes)
{
    std::set<std::string> registered;
    std::vector<std::string> order;
    for (const Registered& r : Collect())
        if (registered.insert(r.name).second) order.push_back(r.name);
    std::vector<std::string> faults;
    std::set<std::string> seen;
    for (const VariableNote& n : notes) {
        if (!seen.insert(n.name).second) faults.push_back(n.name + ": listed twice");
        if (!registered.count(n.name)) faults.push_back(n.name + ": no built-in variable of that name is registered");
    }
    for (const std::string& name : order)
        if (!seen.count(name)) faults.push_back(name + ": registered, but not in the table");
    return faults;
}
