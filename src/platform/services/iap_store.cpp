/*
 * Passes in-app purchase requests to a store back end through hooks and turns its answers into
 * asynchronous game events. A submitted request runs, waits or is refused according to the store
 * status; running it sets a new status and calls a hook. The back end answers by posting event
 * maps to a locked queue, from any thread. IAP_Update takes the queue, updates the product and
 * purchase records, and runs the game's event with the map published as iap_data. A completed
 * answer makes the store available again and starts the next waiting request.
 */
#include "platform/services/iap_store.h"

#include <cmath>
#include <json-c/json.h>
#include <string>
#include <utility>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/system/mutex.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/json.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/variables/variables_runner.h"

namespace {

// Kept on the heap for the whole process: no destructor runs at exit while a
// back end thread might still post.
IAPState& State()
{
    static IAPState* state = new IAPState();
    return *state;
}

IAPStoreHooks& Store()
{
    static IAPStoreHooks* hooks = new IAPStoreHooks(IAPStore_Linux());
    return *hooks;
}

// The store event queue and its lock. The queue is the runner's own rather
// than a script ds queue: back ends post from their threads, and the ds queue
// table is main-thread only.
Mutex& EventLock()
{
    static Mutex* lock = new Mutex("comsiapevents");
    return *lock;
}

std::vector<std::unique_ptr<CDS_Map>>& Events()
{
    static auto* events = new std::vector<std::unique_ptr<CDS_Map>>();
    return *events;
}

RValue KeyOf(const char* key)
{
    RValue k = RValue_MakeUndefined();
    RValue_CreateString(&k, key);
    return k;
}

const RValue* FindStoreValue(const CDS_Map* map, const char* key)
{
    RValue k = KeyOf(key);
    const MapEntry* entry = map->Find(&k);
    DsValue_Release(&k);
    return entry != nullptr ? &entry->value : nullptr;
}

// Texts are not parsed: a string "3" gives the fallback.
double NumberOf(const CDS_Map* map, const char* key, double fallback)
{
    const RValue* v = FindStoreValue(map, key);
    if (v == nullptr) return fallback;
    switch (v->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return v->val;
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return double(v->v64);
    default: return fallback;
    }
}

// A real as a 32-bit integer, truncated; false when it has none.
bool ToInt32(double d, int32_t* out)
{
    // The bounds lie one beyond the range because truncation is towards zero: 2147483647.9 still
    // gives 2147483647. NaN and infinities are refused, as casting them is undefined.
    if (!std::isfinite(d) || d <= -2147483649.0 || d >= 2147483648.0) return false;
    *out = int32_t(d);
    return true;
}

int32_t IntOf(const CDS_Map* map, const char* key, int32_t fallback)
{
    int32_t i = fallback;
    // NAN as the inner fallback sends a missing key, a wrong kind and an unfit number down the
    // same path to the caller's fallback.
    return ToInt32(NumberOf(map, key, NAN), &i) ? i : fallback;
}

// The text under the key, null when it is not a text.
const char* TextOfKey(const CDS_Map* map, const char* key)
{
    const RValue* v = FindStoreValue(map, key);
    if (v == nullptr || v->Kind() != VALUE_STRING) return nullptr;
    const char* text = RValue_GetStringText(v);
    return text != nullptr ? text : "";
}

// Added only when the back end has not put the key there already.
void AddText(CDS_Map* map, const char* key, const IAPText& text)
{
    // An unset text goes in as the number 0, so the key exists either way.
    if (text) map->AddKey(key, 0, text->c_str());
    else map->AddKey(key, 0);
}

// The store's answer under "json" when it is a JSON object; anything else
// is an answer that carries nothing.
json_object* AnswerOf(const CDS_Map* map)
{
    // The object stays owned by the event. Callers must not release it and must be done with it
    // before DropAnswer.
    const RValue* v = FindStoreValue(map, "json");
    if (v == nullptr || v->Kind() != VALUE_PTR || v->ptr == nullptr) return nullptr;
    auto* object = static_cast<json_object*>(v->ptr);
    return json_object_is_type(object, json_type_object) ? object : nullptr;
}

// Removes "json" from the event, releasing the tree it held.
void DropAnswer(CDS_Map* map)
{
    // The tree is a plain pointer in the map, so it is released by hand before its entry goes. A
    // second call finds no key and does nothing, which lets both the handlers and IAP_Update call
    // this.
    RValue k = KeyOf("json");
    if (const MapEntry* entry = map->Find(&k)) {
        if (entry->value.Kind() == VALUE_PTR && entry->value.ptr != nullptr)
            json_object_put(static_cast<json_object*>(entry->value.ptr));
        map->Delete(&k);
    }
    DsValue_Release(&k);
}

int32_t FindProductById(const std::string& id)
{
    // The match is exact in case, and emptied slots are skipped.
    const auto& products = State().products;
    for (size_t i = 0; i < products.size(); ++i)
        if (products[i] && products[i]->id && *products[i]->id == id) return int32_t(i);
    return -1;
}

int32_t FindPurchaseByOrder(const std::string& order)
{
    const auto& purchases = State().purchases;
    for (size_t i = 0; i < purchases.size(); ++i)
        if (purchases[i] && purchases[i]->order_id && *purchases[i]->order_id == order) return int32_t(i);
    return -1;
}

enum class Action { kExecute, kDefer, kRefuse, kDrop };

// Decides by the status alone, with activation as the mirror case: it runs when the store is not
// loaded and is refused once it is, while other requests do the opposite. Both wait while the
// store is activating or busy. Any other status, such as restoring, drops the request without a
// message.
Action ActionFor(int32_t type, int32_t status)
{
    const bool activation = type == IAP_REQUEST_ACTIVATE;
    switch (status) {
    case IAP_STATUS_NEVER_ACTIVATED:
    case IAP_STATUS_UNAVAILABLE: return activation ? Action::kExecute : Action::kRefuse;
    case IAP_STATUS_ACTIVATING:
    case IAP_STATUS_BUSY: return Action::kDefer;
    case IAP_STATUS_AVAILABLE: return activation ? Action::kRefuse : Action::kExecute;
    default: return Action::kDrop;
    }
}

// The store is available again; one deferred request runs.
void Complete()
{
    IAPState& state = State();
    state.status = IAP_STATUS_AVAILABLE;
    if (state.deferred.empty()) return;
    // Taken off the queue before it runs, so nothing it sets off can meet it again. Processing
    // normally makes the store busy, so three waiting requests need three completions.
    IAPRequest request = std::move(state.deferred.front());
    state.deferred.pop_front();
    DebugConsole->Output("BILLING: Executing deferred request=%d\n", IntOf(request.get(), "type", -1));
    IAP_ProcessRequest(std::move(request));
}

void HandleProduct(CDS_Map* event)
{
    CIAPProduct answer;
    answer.FromJson(AnswerOf(event));
    int32_t index = -1;
    // An answer without a product id changes no record, but the event still gets index -1 and the
    // request still completes.
    if (answer.id) {
        auto& products = State().products;
        index = FindProductById(*answer.id);
        if (index < 0) {
            // New products go to the end, so indexes already handed out stay valid.
            products.push_back(std::make_unique<CIAPProduct>());
            index = int32_t(products.size()) - 1;
        }
        products[size_t(index)]->CopyFrom(answer);
        // CopyFrom leaves this flag alone, so it has to be set here.
        products[size_t(index)]->verified = true;
    }
    AddText(event, "product", answer.id);
    event->AddKey("index", index);
    DropAnswer(event);
    // Products may arrive during activation without ending it; a status event does that.
    if (State().status != IAP_STATUS_ACTIVATING) Complete();
}

void HandlePurchase(CDS_Map* event)
{
    CIAPPurchase answer;
    const int32_t returned = answer.FromJson(AnswerOf(event));
    int32_t slot = -1;
    if (answer.product_id) {
        // A reference to the vector itself, so it stays good when IAP_NewPurchase grows it.
        auto& purchases = State().purchases;
        // The slot is chosen in order: the returned index if that slot holds the same product,
        // then the same order id, then a purchased record of the product, then a fresh slot. If
        // the answer names index 2 but slot 2 holds another product, the order id decides next.
        const bool returned_fits = returned >= 0 && size_t(returned) < purchases.size() && purchases[size_t(returned)] &&
                                   purchases[size_t(returned)]->product_id &&
                                   IAP_EqualsNoCase(purchases[size_t(returned)]->product_id->c_str(),
                                                    answer.product_id->c_str());
        if (returned_fits) slot = returned;
        if (slot < 0 && answer.order_id) slot = FindPurchaseByOrder(*answer.order_id);
        if (slot < 0) slot = IAP_FindPurchasedByProduct(answer.product_id->c_str());
        if (slot < 0) slot = IAP_NewPurchase();
        // Replaces the whole record, so a member missing from the answer falls back to its
        // default, for instance state -2.
        purchases[size_t(slot)]->CopyFrom(answer);
    }
    event->AddKey("index", slot);
    event->AddKey("response", answer.response);
    DropAnswer(event);
    const int32_t status = State().status;
    // A restore can deliver many purchases; IAP_EVENT_RESTORED ends it, not the first of them.
    if (status != IAP_STATUS_ACTIVATING && status != IAP_STATUS_RESTORING) Complete();
}

void HandleConsume(CDS_Map* event)
{
    IAPText product, token;
    bool consumed = false;
    if (json_object* answer = AnswerOf(event)) {
        json_object_object_foreach(answer, name, value)
        {
            // Reading every member as text lets JSON true and the string "true" both count as
            // consumed. A null member gives a null text, which matches nothing.
            const char* text = json_object_get_string(value);
            if (IAP_EqualsNoCase(name, "productId")) product = text ? IAPText(text) : std::nullopt;
            else if (IAP_EqualsNoCase(name, "token")) token = text ? IAPText(text) : std::nullopt;
            else if (IAP_EqualsNoCase(name, "consumed")) consumed = IAP_EqualsNoCase(text, "true");
        }
    }
    // Without a token no purchase is invalidated, though the event still reports the product as
    // consumed.
    if (product && consumed) {
        DebugConsole->Output("BILLING(R): Product %s has been consumed\n", product->c_str());
        IAP_InvalidatePurchases(product->c_str(), token ? token->c_str() : nullptr);
    }
    AddText(event, "product", product);
    event->AddKey("consumed", consumed ? 1 : 0);
    DropAnswer(event);
    Complete();
}

void HandleEvent(CDS_Map* event)
{
    switch (IntOf(event, "type", -1)) {
    case IAP_EVENT_STATUS:
        // Zero after rounding means success, so 0.4 completes. A missing status reads as NaN,
        // which equals nothing, and marks the store unavailable.
        if (std::round(NumberOf(event, "status", NAN)) == 0.0) Complete();
        else State().status = IAP_STATUS_UNAVAILABLE;
        break;
    case IAP_EVENT_PRODUCT: HandleProduct(event); break;
    case IAP_EVENT_PURCHASE: HandlePurchase(event); break;
    case IAP_EVENT_CONSUME: HandleConsume(event); break;
    case IAP_EVENT_RESTORED: Complete(); break;
    default: break;
    }
}

void Call(void (*hook)()) { if (hook != nullptr) hook(); }
void Call(void (*hook)(const char*), const char* product) { if (hook != nullptr) hook(product); }

}  // namespace

IAPState& IAP_State() { return State(); }

void IAP_Reset()
{
    MutexHold ds(DsMutex());
    State() = IAPState();
    Store() = IAPStore_Linux();
    // Swapped out under the lock and released after it, so posting threads wait only for the swap.
    std::vector<std::unique_ptr<CDS_Map>> events;
    {
        MutexHold lock(EventLock());
        events.swap(Events());
    }
    // The JSON trees are held as plain pointers, so they must be released before the maps go.
    for (auto& event : events) DropAnswer(event.get());
}

IAPStoreHooks IAPStore_Linux()
{
    IAPStoreHooks hooks;
    // The answer is only posted here; the status changes when the next IAP_Update handles it.
    // After that, every request but an activation is refused.
    hooks.activate = [] { IAP_PostStatus(IAP_STATUS_UNAVAILABLE); };
    return hooks;
}

void IAPStore_Install(const IAPStoreHooks& hooks) { Store() = hooks; }

// A number is taken as an index and truncated, so 1.9 means slot 1; a string is taken as a product
// id. The result is -1 or a slot that holds a product.
int32_t IAP_FindProduct(const RValue* value)
{
    const auto& products = State().products;
    if (value->Kind() == VALUE_REAL) {
        int32_t index = -1;
        if (!ToInt32(value->val, &index)) return -1;
        // An emptied slot names no product.
        return index >= 0 && size_t(index) < products.size() && products[size_t(index)] ? index : -1;
    }
    if (value->Kind() == VALUE_STRING) {
        const char* text = RValue_GetStringText(value);
        return FindProductById(text != nullptr ? text : "");
    }
    return -1;
}

int32_t IAP_FindPurchase(const RValue* value)
{
    if (value->Kind() == VALUE_REAL) {
        int32_t index = -1;
        // The number is passed on without a look at the list, so the caller must check the range
        // and for an emptied slot before using it.
        return ToInt32(value->val, &index) ? index : -1;
    }
    if (value->Kind() == VALUE_STRING) {
        const char* text = RValue_GetStringText(value);
        return FindPurchaseByOrder(text != nullptr ? text : "");
    }
    return -1;
}

int32_t IAP_FindPurchasedByProduct(const char* product_id)
{
    if (product_id == nullptr) return -1;
    const auto& purchases = State().purchases;
    for (size_t i = 0; i < purchases.size(); ++i) {
        const CIAPPurchase* p = purchases[i].get();
        // State 0 is required, so reserved purchases of the product are passed over. The lowest
        // such index wins.
        if (p != nullptr && p->product_id && *p->product_id == product_id && p->state == 0) return int32_t(i);
    }
    return -1;
}

int32_t IAP_NewPurchase()
{
    auto& purchases = State().purchases;
    // Reuses the first emptied slot: with slots 0 and 2 filled and 1 empty, the new purchase gets
    // index 1.
    for (size_t i = 0; i < purchases.size(); ++i) {
        if (!purchases[i]) {
            purchases[i] = std::make_unique<CIAPPurchase>();
            return int32_t(i);
        }
    }
    purchases.push_back(std::make_unique<CIAPPurchase>());
    return int32_t(purchases.size()) - 1;
}

void IAP_InvalidatePurchases(const char* product_id, const char* token)
{
    // A missing id or token matches nothing.
    if (product_id == nullptr || token == nullptr) return;
    auto& purchases = State().purchases;
    for (size_t i = 0; i < purchases.size(); ++i) {
        const CIAPPurchase* p = purchases[i].get();
        if (p == nullptr || !p->product_id || !p->token) continue;
        if (*p->product_id != product_id || *p->token != token) continue;
        DebugConsole->Output("BILLING(R): Invalidating purchase %d\n", int32_t(i));
        // The slot is emptied, not erased, so the indexes of later purchases do not shift.
        purchases[i].reset();
    }
}

void IAP_SetProductsFromList(DsIndex handle)
{
    CDS_List* list = DS_List_Get(handle);
    if (list == nullptr) {
        Error_ReportRuntime("Data structure with index does not exist.", false);
        return;
    }
    auto& products = State().products;
    for (auto& p : products) p.reset();
    // Only grows, as list position i becomes product index i. A list of 2 over 5 old products
    // leaves slots 2 to 4 empty.
    if (products.size() < size_t(list->Size())) products.resize(size_t(list->Size()));
    for (int32_t i = 0; i < list->Size(); ++i) {
        const RValue* entry = list->GetElement(i);
        // Entries that are not numbers keep -1 and are skipped below, which leaves their slot
        // empty.
        double d = -1;
        if (entry->Kind() == VALUE_REAL) d = entry->val;
        else if (entry->Kind() == VALUE_INT32) d = entry->v32;
        else if (entry->Kind() == VALUE_INT64) d = double(entry->v64);
        int32_t map = -1;
        if (!ToInt32(d, &map) || map < 0) continue;
        auto product = std::make_unique<CIAPProduct>();
        product->FromMap(map);
        products[size_t(i)] = std::move(product);
    }
}

void IAP_SetProductsFromJson(const char* text)
{
    // FromMap takes this mutex again below, so it has to allow nested locking by one thread.
    MutexHold hold(DsMutex());
    RValue argument = RValue_MakeUndefined();
    RValue_CreateString(&argument, text != nullptr ? text : "");
    const DsIndex handle = Json_Decode(&argument);
    RValue_Free(&argument);
    if (handle < 0) return;
    CDS_Map* decoded = DS_Map_Get(handle);
    auto& products = State().products;
    for (MapEntry* e = decoded != nullptr ? decoded->FindFirstKey() : nullptr; e != nullptr;
         e = decoded->FindNextKey(&e->key)) {
        auto product = std::make_unique<CIAPProduct>();
        if (e->key.Kind() == VALUE_STRING) {
            const char* id = RValue_GetStringText(&e->key);
            // The member name serves as the id unless the nested map has its own "id" text, which
            // FromMap then puts in its place.
            product->id = std::string(id != nullptr ? id : "");
        }
        // Only a nested object is a product's map: a plain number there is
        // not a handle of ours.
        int32_t map = -1;
        if (Ds_IsMapMarked(e->value) && ToInt32(e->value.val, &map) && map >= 0) product->FromMap(map);
        // Appended after the products already there, unlike the list form, which replaces them.
        products.push_back(std::move(product));
    }
    // The products hold copies of their texts, so the decoded map can go.
    DS_Map_DestroyIndex(handle);
}

IAPRequest IAP_MakeMap(int count, const DsMapPair* pairs)
{
    auto map = std::make_unique<CDS_Map>();
    for (int i = 0; i < count; ++i) map->AddKey(pairs[i].key, pairs[i].real, pairs[i].text);
    return map;
}

void IAP_SubmitRequest(IAPRequest request)
{
    if (!request) return;
    // Read before the switch, since the request is moved away in two of the cases. A refused or
    // dropped request is freed on return.
    const int32_t type = IntOf(request.get(), "type", -1);
    IAPState& state = State();
    switch (ActionFor(type, state.status)) {
    case Action::kExecute: IAP_ProcessRequest(std::move(request)); break;
    case Action::kDefer:
        DebugConsole->Output("BILLING: Request deferred, store isn't available right now\n");
        state.deferred.push_back(std::move(request));
        break;
    case Action::kRefuse:
        if (type == IAP_REQUEST_ACTIVATE) DebugConsole->Output("BILLING: Activate request ignored; Store has already loaded\n");
        else DebugConsole->Output("BILLING: Request ignored; Store is not available\n");
        break;
    case Action::kDrop: break;
    }
}

void IAP_ProcessRequest(IAPRequest request)
{
    if (!request) return;
    MutexHold hold(DsMutex());
    IAPState& state = State();
    // A copy, so installing other hooks during the call does not affect the request being run.
    const IAPStoreHooks hooks = Store();
    const CDS_Map* map = request.get();
    switch (IntOf(map, "type", -1)) {
    case IAP_REQUEST_ACTIVATE:
        // In each case the status is set before the hook is called, so a request submitted from
        // inside the hook is judged by the new status.
        state.status = IAP_STATUS_ACTIVATING;
        Call(hooks.activate);
        break;
    case IAP_REQUEST_ACQUIRE:
        state.status = IAP_STATUS_BUSY;
        if (hooks.acquire != nullptr)
            hooks.acquire(TextOfKey(map, "product"), TextOfKey(map, "payload"), IntOf(map, "purchaseIndex", -1));
        break;
    case IAP_REQUEST_CONSUME:
        state.status = IAP_STATUS_BUSY;
        Call(hooks.consume, TextOfKey(map, "product"));
        break;
    case IAP_REQUEST_QUERY_PRODUCT:
        state.status = IAP_STATUS_BUSY;
        Call(hooks.query_product, TextOfKey(map, "product"));
        break;
    case IAP_REQUEST_RESTORE:
        state.status = IAP_STATUS_RESTORING;
        Call(hooks.restore);
        break;
    // An unknown type calls no hook and so has no answer to wait for.
    default: state.status = IAP_STATUS_AVAILABLE; break;
    }
}

// Takes ownership and needs only the event lock, so a back end can post without the ds mutex.
void IAP_PostEvent(std::unique_ptr<CDS_Map> event)
{
    if (!event) return;
    MutexHold lock(EventLock());
    Events().push_back(std::move(event));
}

void IAP_PostStatus(int32_t status)
{
    auto event = std::make_unique<CDS_Map>();
    event->AddKey("type", IAP_EVENT_STATUS);
    event->AddKey("status", status);
    IAP_PostEvent(std::move(event));
}

void IAP_PostJsonEvent(int32_t type, json_object* object)
{
    auto event = std::make_unique<CDS_Map>();
    event->AddKey("type", type);
    RValue key = KeyOf("json");
    RValue value = RValue_MakeUndefined();
    value.kind = VALUE_PTR;
    // The event takes over the caller's reference to the object, and DropAnswer gives it up later;
    // the caller must not release it as well.
    value.ptr = object;
    event->Add(&key, &value);
    DsValue_Release(&key);
    IAP_PostEvent(std::move(event));
}

int32_t IAP_PendingEventCount()
{
    MutexHold lock(EventLock());
    return int32_t(Events().size());
}

void IAP_Update()
{
    // The ds mutex is taken before the event lock, as in IAP_Reset. Keep this order, since the
    // reverse elsewhere could deadlock.
    MutexHold ds(DsMutex());
    std::vector<std::unique_ptr<CDS_Map>> events;
    {
        MutexHold lock(EventLock());
        // Events posted while this batch is handled wait for the next update, and the event lock
        // is free while game code runs.
        events.swap(Events());
    }
    for (auto& owned : events) {
        // Ownership moves to the ds map table, so that scripts can read the event by index; the
        // vector must not free it too.
        CDS_Map* event = owned.release();
        const DsIndex index = DS_Map_AllocIndex();
        DS_Map_Store(index, event);
        // Runs before the game's event, so scripts see the updated records and the keys added to
        // the map.
        HandleEvent(event);
        int32_t& iap_data = RunnerVariable_IapData();
        iap_data = index;
        {
            // The game's code may wait for a thread that takes the lock (a
            // library's function that stops its posting thread).
            MutexRelease release(DsMutex());
            PerformEventListed(EVENT_OTHER, OTHER_ASYNC_IAP);
        }
        iap_data = -1;
        // The event's code may have destroyed the map itself.
        if (DS_Map_Get(index) == event) {
            // Releases a tree that no handler dropped, for instance one on an event of unknown
            // type.
            DropAnswer(event);
            DS_Map_DestroyIndex(index);
        }
    }
}
