# Compiler settings shared by every target of the tree.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

# Numbers must come out the same on every machine: no contraction into FMA.
add_compile_options(-ffp-contract=off -fno-fast-math)

# Each routine and table in a section of its own, and the link keeps only
# the sections the program reaches: what a program keeps is then what it
# uses, which the reach check (scripts/check_reached.py) reads from the
# programs and the test programs themselves.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

if(RUNNER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # For code that differs under the address checker (gcc names it
  # __SANITIZE_ADDRESS__, clang only through __has_feature).
  add_compile_definitions(RUNNER_SANITIZED=1)
  # Unoptimised, clang's sanitized frames are several times gcc's (a thousand
  # nested script runs overflow the stack) and run several times slower.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-O1)
  endif()
endif()

# The thread checker: every access of two threads without an order between
# them is a report (the README's thread-checker build). Its code runs slower
# still than the address checker's: the clocks that scale for that scale
# for this too (RUNNER_THREAD_SANITIZED).
if(RUNNER_SANITIZE_THREAD)
  if(RUNNER_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RUNNER_SANITIZE_THREAD needs clang and no RUNNER_SANITIZE")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(RUNNER_THREAD_SANITIZED=1)
endif()

# The fuzz targets link against the sanitized objects themselves: those carry
# libFuzzer's coverage hooks, and only the fuzz programs link libFuzzer.
if(RUNNER_FUZZ)
  if(NOT RUNNER_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RUNNER_FUZZ needs RUNNER_SANITIZE and clang "
                        "(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Warnings apply to our own targets only (third-party headers stay quiet).
function(runner_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Sources of a target are compiled in batches (unity build): most of a
# file's cost is the headers it includes, and a batch pays for them once.
# Names local to a file must therefore differ between the files of a target.
option(RUNNER_UNITY "Compile each target's sources in batches (unity build)" ON)
set(RUNNER_UNITY_BATCH 16 CACHE STRING "Sources per batch of a unity build")
if(RUNNER_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${RUNNER_UNITY_BATCH})
  # In a batch every type comes from an included file, so GCC would warn about
  # each test whose fixture sits in an anonymous namespace.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()

# Debug information as line tables only: enough for the file and line of a
# backtrace or a sanitizer report, and quicker to build (the test command
# uses it).
option(RUNNER_LINE_TABLES "Debug information as line tables only (-g1)" OFF)
if(RUNNER_LINE_TABLES)
  add_compile_options(-g1)
endif()
