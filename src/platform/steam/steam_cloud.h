// The user's Steam cloud files, plain shares, and publishing a cloud file
// (with an optional preview) to the workshop: both files are shared first
// and the publish call is made only when every share succeeded. Share and
// publish outcomes are logged only. One publish at a time; main thread only.
#pragma once

#include <cstdint>
#include <string>

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();

// Reads above this size answer an empty text rather than allocate it.
constexpr int32_t kSteamCloudReadCap = 64 * 1024 * 1024;

// 1 or 0 unless said otherwise.
double Steam_CloudEnabledForApp();
double Steam_CloudEnabledForAccount();
// Bytes.
double Steam_QuotaTotal();
double Steam_QuotaFree();
// Writes at most the text's own bytes, whatever size is asked for.
double Steam_FileWrite(const char* name, const char* text, int32_t size);
// The local file from the save area, else beside the game.
double Steam_FileWriteFile(const char* name, const char* local_name);
// The content up to its first zero byte; "" when missing, empty or unread.
std::string Steam_FileRead(const char* name);
double Steam_FileExists(const char* name);
double Steam_FileSize(const char* name);
double Steam_FilePersisted(const char* name);
double Steam_FileDelete(const char* name);
// 1 when the share was started.
double Steam_FileShare(const char* name);
// 1 when the publish was started.
double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);
