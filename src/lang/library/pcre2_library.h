// PCRE2 (8-bit code units), loaded by the first pattern compiled: a run that
// uses no regular expression maps none of it. The entries are resolved once,
// together; a missing library or entry is reported by Pcre2Library_Load.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

struct Pcre2Library {
    decltype(pcre2_compile)* compile;
    decltype(pcre2_code_free)* code_free;
    decltype(pcre2_get_error_message)* get_error_message;
    decltype(pcre2_pattern_info)* pattern_info;
    decltype(pcre2_compile_context_create)* compile_context_create;
    decltype(pcre2_set_max_pattern_length)* set_max_pattern_length;
    decltype(pcre2_match_context_create)* match_context_create;
    decltype(pcre2_set_match_limit)* set_match_limit;
    decltype(pcre2_set_depth_limit)* set_depth_limit;
    decltype(pcre2_set_heap_limit)* set_heap_limit;
    decltype(pcre2_set_callout)* set_callout;
    decltype(pcre2_match_data_create_from_pattern)* match_data_create_from_pattern;
    decltype(pcre2_match_data_free)* match_data_free;
    decltype(pcre2_match)* match;
    decltype(pcre2_get_ovector_pointer)* get_ovector_pointer;
};

// The library, loaded on the first call; null when it cannot be, with the
// reason in *error when error is given.
const Pcre2Library* Pcre2Library_Load(std::string* error = nullptr);
// The file name Pcre2Library_Load opens; a test points it elsewhere before the first load.
void Pcre2Library_SetName(const char* name);  // [for tests]
