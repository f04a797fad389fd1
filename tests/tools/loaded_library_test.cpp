// A library already in the process is found by the names the loader answers
// to, without the loader being asked for a name nothing loaded carries.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "os/files/dynamic_library.h"

namespace {

TEST(LoadedLibrary, FoundByItsFileOrRunTimeNameOnlyOnceLoaded)
{
    const std::string dir = std::string(SDL_STAND_IN_DIR) + "/renamed/";
    const std::string file = "librenamed-stand-in.so.0.1.2", soname = "librenamed-stand-in.so.0";
    EXPECT_EQ(OS_FindLoadedLibrary(soname), nullptr) << "found before it was loaded";
    EXPECT_EQ(OS_FindLoadedLibrary(dir + file), nullptr) << "found before it was loaded";
    // Loaded by its full file name, as an extension or LD_PRELOAD may load it.
    void* loaded = dlopen((dir + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << dlerror();
    struct Case {
        std::string name;
        bool found;
    };
    const Case cases[] = {
        {soname, true},                        // its run-time name, not its file's
        {dir + file, true},                    // its file, with its folder
        {"librenamed-stand-in.so.1", false},   // another version's run-time name
        {"librenamed-stand-in.so", false},     // a prefix of both
    };
    for (const Case& c : cases) {
        OSLibrary* found = OS_FindLoadedLibrary(c.name);
        EXPECT_EQ(found != nullptr, c.found) << c.name << ": " << OS_LibraryError();
        if (found != nullptr) {
            EXPECT_EQ(found, static_cast<OSLibrary*>(loaded)) << c.name;
            EXPECT_NE(OS_FindSymbol(found, "SDL_GetError"), nullptr) << c.name;
            OS_FreeLibrary(found);
        }
    }
    dlclose(loaded);
}

}  // namespace
