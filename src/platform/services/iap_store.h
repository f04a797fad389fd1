// The runner's side of the in-app purchase store: the product and purchase
// tables, the store status with its request discipline (execute, defer,
// refuse or drop), the store back end behind five hooks, and the queue of
// store events that become "ev_iap" (other event 66) at the asynchronous
// pass.
//
// Threads: a back end may post events from any thread; posting takes only
// the "comsiapevents" lock. IAP_Update takes DsMutex, then that lock while
// it drains the queue. Everything else runs on the main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "platform/services/iap_records.h"

struct RValue;

constexpr int32_t OTHER_ASYNC_IAP = 66;

// Store status.
constexpr int32_t IAP_STATUS_NEVER_ACTIVATED = -2;
constexpr int32_t IAP_STATUS_UNAVAILABLE = -1;
constexpr int32_t IAP_STATUS_ACTIVATING = 0;
constexpr int32_t IAP_STATUS_AVAILABLE = 1;
constexpr int32_t IAP_STATUS_BUSY = 2;
constexpr int32_t IAP_STATUS_RESTORING = 3;

// "type" of a request map.
enum IAPRequestType : int32_t {
    IAP_REQUEST_ACTIVATE = 0,
    IAP_REQUEST_ACQUIRE = 1,
    IAP_REQUEST_CONSUME = 2,
    IAP_REQUEST_QUERY_PRODUCT = 3,
    IAP_REQUEST_RESTORE = 4,
};

// "type" of a store event map. Product, purchase and consume answers carry
// a json-c object under "json" (a pointer value the handling releases).
enum IAPEventType : int32_t {
    IAP_EVENT_STATUS = 0,  // "status": 0 ready, anything else unavailable
    IAP_EVENT_PRODUCT = 1,
    IAP_EVENT_PURCHASE = 2,
    IAP_EVENT_CONSUME = 3,
    IAP_EVENT_RESTORED = 4,
};

using IAPRequest = std::unique_ptr<CDS_Map>;

// Tables hold null slots where records were deleted; every walk skips them.
struct IAPState {
    std::vector<std::unique_ptr<CIAPProduct>> products;
    std::vector<std::unique_ptr<CIAPPurchase>> purchases;
    int32_t status = IAP_STATUS_NEVER_ACTIVATED;
    std::deque<IAPRequest> deferred;  // waiting for the store to become available
};
IAPState& IAP_State();
// Tables, status, both queues; the Linux store back in place.
void IAP_Reset();

// The store back end. Each hook may be null (nothing happens).
struct IAPStoreHooks {
    void (*activate)() = nullptr;
    void (*acquire)(const char* product, const char* payload, int32_t purchase_index) = nullptr;
    void (*consume)(const char* product) = nullptr;
    void (*query_product)(const char* product) = nullptr;
    void (*restore)() = nullptr;
};
// No store on Linux: activation answers "unavailable" at the next step.
IAPStoreHooks IAPStore_Linux();
void IAPStore_Install(const IAPStoreHooks& hooks);  // [for tests]

// Table lookups. FindProduct: a finite real naming a filled slot, or the
// first product whose id equals a text; -1 otherwise. FindPurchase: a
// real's integer value (the caller checks the range, -1 for one beyond 32
// bits) or the first purchase with that order id.
int32_t IAP_FindProduct(const RValue* value);
int32_t IAP_FindPurchase(const RValue* value);
int32_t IAP_FindPurchasedByProduct(const char* product_id);
// A blank purchase in the first empty slot, else appended.
int32_t IAP_NewPurchase();
// Deletes every purchase of the product with that token, logging each.
void IAP_InvalidatePurchases(const char* product_id, const char* token);

// Product loaders. From a ds list of product maps (the table is emptied
// first; -1 entries leave their slot empty), or appended from a JSON object
// text whose members are product ids with product objects.
void IAP_SetProductsFromList(DsIndex list);
void IAP_SetProductsFromJson(const char* text);

// Requests: pairs of (key, real, text or null) into a request map, then
// dispatched by the store status; an activation follows its own rules.
IAPRequest IAP_MakeMap(int count, const DsMapPair* pairs);
void IAP_SubmitRequest(IAPRequest request);
// Runs the request against the store hooks now.
void IAP_ProcessRequest(IAPRequest request);

// Back ends: hand a store event map over for the next step (any thread).
void IAP_PostEvent(std::unique_ptr<CDS_Map> event);
// {"type": 0, "status": status}.
void IAP_PostStatus(int32_t status);
// {"type": type, "json": object}; the event takes the object.
void IAP_PostJsonEvent(int32_t type, json_object* object);  // [for tests]
// Events waiting for the next step.
int32_t IAP_PendingEventCount();  // [for tests]

// Once a step, first in the asynchronous pass: every posted event is handled,
// then run as other event 66 with iap_data naming its map.
void IAP_Update();

// The iap_* built-ins.
void InitIAPFunctions();
