/*
 * Looks a variable up with getenv; a null name answers null.
 */
#include "os/system/environment.h"

#include <cstdlib>

const char* OS_GetEnvironmentVariable(const char* name)
{
    if (name == nullptr) return nullptr;
    return std::getenv(name);
}
