// builtins_page [-o FILE]: writes the page of built-in functions and named
// constants (standard output without -o).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "builtins_page.h"
#include "core/memory/memory.h"

int main(int argc, char** argv)
{
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "usage: builtins_page [-o FILE]\n");
            return 2;
        }
    }
    MemoryManager_Init();
    const std::string page = BuiltinsPage();
    if (out == nullptr) {
        std::fwrite(page.data(), 1, page.size(), stdout);
        return 0;
    }
    std::ofstream file(out, std::ios::binary);
    file << page;
    if (!file.flush()) {
        std::fprintf(stderr, "builtins_page: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
