// The two kinds of handler object the library reports to. A callback hears
// every notice of its record's number from construction to destruction. A
// call result answers one call handle: binding again unbinds first, handle 0
// is never registered, a result for another handle is ignored, and the
// binding is cleared before the handler runs.
#pragma once

#include "platform/steam/steam_glue.h"

template <class Owner, class Record>
class CCallback final : public CCallbackBase {
public:
    using Func = void (Owner::*)(Record* record);

    CCallback(Owner* owner, Func func) : owner_(owner), func_(func)
    {
        m_iCallback = Record::k_iCallback;
        Steam_Entry().register_callback(this, Record::k_iCallback);
    }
    ~CCallback()
    {
        if (Steam_Entry().unregister_callback != nullptr) Steam_Entry().unregister_callback(this);
    }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;

    void Run(void* param, bool, SteamAPICall_t) override { Run(param); }
    void Run(void* param) override { (owner_->*func_)(static_cast<Record*>(param)); }
    int GetCallbackSizeBytes() override { return int(sizeof(Record)); }

private:
    Owner* owner_;
    Func func_;
};

template <class Owner, class Record>
class CCallResult final : public CCallbackBase {
public:
    using Func = void (Owner::*)(Record* record, bool io_failure);

    CCallResult() { m_iCallback = Record::k_iCallback; }
    ~CCallResult() { Cancel(); }
    CCallResult(const CCallResult&) = delete;
    CCallResult& operator=(const CCallResult&) = delete;

    void Set(SteamAPICall_t call, Owner* owner, Func func)
    {
        Cancel();
        call_ = call;
        owner_ = owner;
        func_ = func;
        if (call != 0) Steam_Entry().register_call_result(this, call);
    }
    bool IsActive() const { return call_ != 0; }  // [for tests]
    SteamAPICall_t Handle() const { return call_; }  // [for tests]
    void Cancel()
    {
        if (call_ == 0) return;
        if (Steam_Entry().unregister_call_result != nullptr) Steam_Entry().unregister_call_result(this, call_);
        call_ = 0;
    }

    void Run(void* param, bool io_failure, SteamAPICall_t call) override
    {
        if (call_ == 0 || call != call_ || owner_ == nullptr) return;
        call_ = 0;
        (owner_->*func_)(static_cast<Record*>(param), io_failure);
    }
    void Run(void* param) override
    {
        call_ = 0;
        if (owner_ == nullptr) return;
        (owner_->*func_)(static_cast<Record*>(param), false);
    }
    int GetCallbackSizeBytes() override { return int(sizeof(Record)); }

private:
    SteamAPICall_t call_ = 0;
    Owner* owner_ = nullptr;
    Func func_ = nullptr;
};
