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
