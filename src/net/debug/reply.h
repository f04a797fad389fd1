// The reply a debugger packet is answered with: typed writes into the
// connection's reply buffer, which may grow up to a cap. A reply that would
// pass the cap is marked and not sent.
#pragma once

#include <cstdint>

#include "core/streams/ibuffer.h"

struct Buffer_Base;

constexpr int32_t kDebugReplyCap = 64 << 20;

struct DebugReply : IBuffer {
    Buffer_Base* buffer;
    bool overflow = false;

    explicit DebugReply(Buffer_Base* b) : buffer(b) {}
    bool Write(int type, RValue* value) override;
    bool Read(int, RValue*) override { return false; }
    int64_t BytesLeft() const override { return 0; }
    // The buffer's allocated size.
    int64_t Size() const;
};
