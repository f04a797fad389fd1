// Grouped asynchronous buffer saves and loads. Calls between
// buffer_async_group_begin and buffer_async_group_end collect files; the end
// (or a single call outside a group, in the group "default") starts one
// request, which does its work in one step and reports {id, status, error}
// as the asynchronous save/load event.
//
// Until the asynchronous request list exists, requests wait in a list of
// their own: BufferGroup_ProcessAll stands in for the list's walk, and the
// poster hook receives each result (the list will turn it into the event's
// map).
#pragma once

#include <cstdint>
#include <string>

#include "core/values/rvalue.h"

struct BufferGroupEntry {
    BufferGroupEntry* next;
    int32_t buffer;      // loads: the target's handle, checked again when the request runs
    uint64_t serial;     // and the target's serial, so a reused handle is not taken for it
    char* name;          // owned
    uint8_t* data;       // saves: owned copy of the bytes taken at the call
    int32_t size;
    int32_t offset;
};

struct BufferGroupRequest {
    BufferGroupRequest* next;
    int32_t id;
    BufferGroupEntry* entries;  // owned; last call first
    std::string group;
    bool save;
    int32_t status;  // 1 until a file fails
    int32_t error;   // always 0
    bool group_flag; // made by buffer_async_group_end
};

struct BufferGroupResult {
    int32_t id;
    int32_t status;
    int32_t error;
};
using BufferGroupPoster = void (*)(const BufferGroupResult& result);
void BufferGroup_SetPoster(BufferGroupPoster poster);
BufferGroupPoster BufferGroup_GetPoster();  // [for tests]

// The script-visible operations; misuse is a fatal error (-1 when it returns).
void BufferGroup_Begin(const char* name);
// Answers 1 for "subtitle", "slottitle" and "showdialog", else 0.
int BufferGroup_Option(const char* option, const RValue& value);
int32_t BufferGroup_End();
int32_t BufferGroup_SaveAsync(int32_t buffer, const char* name, int32_t offset, int32_t size);
int32_t BufferGroup_LoadAsync(int32_t buffer, const char* name, int32_t offset, int32_t size);

// One request's work (the per-step routine) and its result.
void BufferGroup_Process(BufferGroupRequest* request);
BufferGroupResult BufferGroup_Complete(const BufferGroupRequest* request);
// Processes every waiting request in the order started and posts its result.
void BufferGroup_ProcessAll();
int BufferGroup_WaitingCount();  // [for tests]

struct BufferGroupOptions {
    std::string subtitle, slottitle;
    bool showdialog = false;
    int32_t savepadindex = 0, saveslotsize = 0, vita_outofspace_msg = 0;
};
const BufferGroupOptions& BufferGroup_Options();  // [for tests]

// Drops the open group, the waiting requests, the options and the id count;
// the poster stays.
void BufferGroup_Reset();
