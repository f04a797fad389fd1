// builtins_page [-d DOCS]: writes DOCS/builtins.md and DOCS/variables.md
// (DOCS is "docs" without -d) from the runner's registries and the tables in
// DOCS/source.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtins_page.h"
#include "core/memory/memory.h"
#include "variables_page.h"

namespace {

// The answer is the stream's state: a file that did not open gives false, while an empty one gives
// true with an empty text.
bool Read(const std::string& path, std::string* text)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream read;
    read << file.rdbuf();
    *text = read.str();
    return bool(file);
}

bool Write(const std::string& path, const std::string& page)
{
    std::ofstream file(path, std::ios::binary);
    file << page;
    // The flush pushes buffered bytes out first, so a failed open and a late write error both show
    // here.
    if (file.flush()) return true;
    std::fprintf(stderr, "builtins_page: cannot write %s\n", path.c_str());
    return false;
}

// Prints each fault after its path and answers true when there are none, so main can run several
// checks before it picks the exit code.
bool Faultless(const std::string& path, const std::vector<std::string>& faults)
{
    for (const std::string& fault : faults) std::fprintf(stderr, "%s: %s\n", path.c_str(), fault.c_str());
    return faults.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string docs = "docs";
    for (int i = 1; i < argc; ++i) {
        // A -d with nothing after it falls to the usage message and exit code 2; when -d is
        // repeated, the last folder counts.
        if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
            docs = argv[++i];
        } else {
            std::fprintf(stderr, "usage: builtins_page [-d DOCS]\n");
            return 2;
        }
    }
    MemoryManager_Init();
    const std::string functions_path = docs + "/source/builtins.tsv", variables_path = docs + "/source/variables.tsv";
    std::string functions_text, variables_text;
    if (!Read(functions_path, &functions_text) || !Read(variables_path, &variables_text)) {
        std::fprintf(stderr, "builtins_page: cannot read %s or %s\n", functions_path.c_str(), variables_path.c_str());
        return 1;
    }
    std::vector<std::string> faults;
    const std::vector<BuiltinSignature> signatures = BuiltinSignatures_Parse(functions_text, &faults);
    const std::vector<VariableNote> notes = VariableNotes_Parse(variables_text, &faults);
    // The pages are written even so, to see what is missing; the faults are
    // the test command's too.
    bool fits = Faultless(functions_path, BuiltinSignatureFaults(signatures));
    // The check stands left of `&& fits`: the other way round, an earlier fault would skip it and
    // its messages.
    fits = Faultless(variables_path, VariableNoteFaults(notes)) && fits;
    fits = Faultless("tables", faults) && fits;
    // When the first page cannot be written, the second is not tried.
    if (!Write(docs + "/builtins.md", BuiltinsPage(signatures)) || !Write(docs + "/variables.md", VariablesPage(notes)))
        return 1;
    return fits ? 0 : 1;
}
