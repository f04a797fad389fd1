// The command-string device that music and the CD player talk to: a command
// such as "play MediaFile1 repeat" goes in, a reply text and an error code
// come out. The runner uses the media device (media_device.h); tests put a
// fake in its place.
#pragma once

#include <string>

struct CommandDevice {
    virtual ~CommandDevice() = default;
    // Carries out one command: 0 and the reply, or an error code.
    virtual int Send(const std::string& command, std::string* reply) = 0;
    // The text of an error code.
    virtual std::string ErrorText(int code) = 0;
};

// The device in use (not owned); null puts the media device back.
void CommandDevice_Set(CommandDevice* device);  // [for tests]
CommandDevice& CommandDevice_Get();
// Sends through the device in use; the reply may be null.
int CommandDevice_Send(const std::string& command, std::string* reply);
