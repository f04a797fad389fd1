// The iap_* built-ins: each fetches its arguments, calls the store routine
// and sets the result.
#include <iterator>
#include <string>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "data/ds/ds_list.h"
#include "platform/services/iap_store.h"
#include "script/builtins/builtin_registry.h"

namespace {

// A product may have no id, which gives null. The pointer belongs to the id's text, so use it
// before the product can change.
const char* IdOf(const CIAPProduct& product) { return product.id ? product.id->c_str() : nullptr; }

void F_IapActivate(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // A real is taken as the index of a list and a string as JSON. An argument of another kind
    // leaves the products alone, yet the activation request is still sent.
    if (args[0].Kind() == VALUE_REAL) IAP_SetProductsFromList(KXGetInt32(args, 0));
    else if (args[0].Kind() == VALUE_STRING) IAP_SetProductsFromJson(RValue_GetStringText(&args[0]));
    // Each pair is a key, a number and a text; the text is null where the number is the value.
    const DsMapPair request[] = {{"type", IAP_REQUEST_ACTIVATE, nullptr}};
    IAP_SubmitRequest(IAP_MakeMap(int(std::size(request)), request));
}

// Serves both iap_status and iap_store_status.
void F_IapStatus(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_ReplaceReal(result, IAP_State().status); }

void F_IapAcquire(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Stays -1 when the product is unknown; otherwise the answer becomes the index of the new
    // purchase.
    RValue_ReplaceReal(result, -1);
    const char* payload_arg = KXGetString(args, 1);
    // Copied so that the text lasts until the request is built, with null turned into an empty
    // payload.
    const std::string payload = payload_arg != nullptr ? payload_arg : "";
    const int32_t index = IAP_FindProduct(&args[0]);
    if (index < 0) {
        // Only strings and reals are fetched as text for the message; other kinds print an empty
        // name.
        const char* name = args[0].Kind() == VALUE_STRING || args[0].Kind() == VALUE_REAL ? KXGetString(args, 0) : "";
        DebugConsole->Output("BILLING(R): Error, product %s does not exist\n", name != nullptr ? name : "");
        return;
    }
    const IAPText id = IAP_State().products[size_t(index)]->id;
    // The purchase is recorded with its product id before the request goes out, because the
    // request carries its index and submitting may already run the store hook, which can then find
    // a complete record.
    const int32_t purchase = IAP_NewPurchase();
    IAP_State().purchases[size_t(purchase)]->product_id = id;
    const DsMapPair request[] = {
        {"type", IAP_REQUEST_ACQUIRE, nullptr},
        {"product", 0, id ? id->c_str() : nullptr},
        {"payload", 0, payload.c_str()},
        {"purchaseIndex", double(purchase), nullptr},
    };
    IAP_SubmitRequest(IAP_MakeMap(int(std::size(request)), request));
    RValue_ReplaceReal(result, purchase);
}

void F_IapConsume(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = IAP_FindProduct(&args[0]);
    if (index < 0) {
        DebugConsole->Output("BILLING(R): Error, product %d does not exist\n", index);
        return;
    }
    // Names only the product, with no purchase index as in F_IapAcquire, and the script gets no
    // answer from here.
    const DsMapPair request[] = {
        {"type", IAP_REQUEST_CONSUME, nullptr},
        {"product", 0, IdOf(*IAP_State().products[size_t(index)])},
    };
    IAP_SubmitRequest(IAP_MakeMap(int(std::size(request)), request));
}

void F_IapIsPurchased(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, 0);
    const char* id = KXGetStringOrNull(args, 0);
    // A null id is ruled out before the search, so it is answered 0 like a product that was not
    // bought.
    if (id != nullptr && IAP_FindPurchasedByProduct(id) >= 0) RValue_ReplaceReal(result, 1);
}

void F_IapEnumerateProducts(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = DS_List_Get(KXGetInt32(args, 0));
    if (list == nullptr) {
        Error_ReportRuntime("Data structure with index does not exist.", false);
        return;
    }
    // Ids are appended without clearing the list, so calling twice on one list adds them twice.
    for (const auto& product : IAP_State().products) {
        // Empty slots are skipped, so list positions can differ from product indices: products A,
        // empty, B give a list where B is at 1, not 2.
        if (!product) continue;
        RValue id = RValue_MakeUndefined();
        // A product without an id still adds an entry, an empty string.
        RValue_CreateString(&id, IdOf(*product) != nullptr ? IdOf(*product) : "");
        list->Add(&id);
        // Balances the string made in this round; without it each product would leave one behind.
        RValue_Free(&id);
    }
}

void F_IapRestoreAll(RValue*, CInstance*, CInstance*, int, RValue*)
{
    const DsMapPair request[] = {{"type", IAP_REQUEST_RESTORE, nullptr}};
    IAP_SubmitRequest(IAP_MakeMap(int(std::size(request)), request));
}

void F_IapProductDetails(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, 0);
    const int32_t index = IAP_FindProduct(&args[0]);
    if (index < 0) return;
    const CIAPProduct& product = *IAP_State().products[size_t(index)];
    // An unverified product is queried, but the call does not wait for an answer: the map is
    // filled straight away with what the record holds after the submit.
    if (!product.verified) {
        const DsMapPair request[] = {
            {"type", IAP_REQUEST_QUERY_PRODUCT, nullptr},
            {"product", 0, IdOf(product)},
        };
        IAP_SubmitRequest(IAP_MakeMap(int(std::size(request)), request));
    }
    // The query may have run the store hook: look the record up again.
    if (const auto& record = IAP_State().products[size_t(index)]) record->ToMap(KXGetInt32(args, 1));
    // Means that the product was found. The map is filled only if its record still exists after
    // the query.
    RValue_ReplaceReal(result, 1);
}

void F_IapPurchaseDetails(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_ReplaceReal(result, 0);
    const int32_t index = IAP_FindPurchase(&args[0]);
    const auto& purchases = IAP_State().purchases;
    // The index is checked against the table and the slot for being empty before use, and a failed
    // check leaves the answer at 0.
    if (index < 0 || size_t(index) >= purchases.size() || !purchases[size_t(index)]) return;
    purchases[size_t(index)]->ToMap(KXGetInt32(args, 1));
    RValue_ReplaceReal(result, 1);
}

// The older names stop a game that still calls them.
void F_IapDeprecated(RValue*, CInstance*, CInstance*, int, RValue*)
{
    Error_ShowMessage("IAP routine has been deprecated", true);
}

struct IapRow {
    const char* name;
    int arg_count;
    BuiltinRoutine routine;
};

// The counts must cover what the routines read: F_IapAcquire and the two details routines use
// args[1] without looking at argc, so they need 2. F_IapActivate is the only one to test argc
// itself. The last five rows keep older names known so that calling one gives the deprecation
// message.
const IapRow kIapRows[] = {
    {"iap_activate", 1, F_IapActivate},
    {"iap_status", 0, F_IapStatus},
    {"iap_acquire", 2, F_IapAcquire},
    {"iap_consume", 1, F_IapConsume},
    {"iap_is_purchased", 1, F_IapIsPurchased},
    {"iap_enumerate_products", 1, F_IapEnumerateProducts},
    {"iap_restore_all", 0, F_IapRestoreAll},
    {"iap_product_details", 2, F_IapProductDetails},
    {"iap_purchase_details", 2, F_IapPurchaseDetails},
    {"iap_store_status", 0, F_IapStatus},
    {"iap_event_queue", 0, F_IapDeprecated},
    {"iap_product_status", 1, F_IapDeprecated},
    {"iap_is_downloaded", 1, F_IapDeprecated},
    {"iap_product_files", 2, F_IapDeprecated},
    {"iap_files_purchased", 0, F_IapDeprecated},
};

}  // namespace

void InitIAPFunctions()
{
    for (const IapRow& row : kIapRows) Builtin_Register(row.name, row.routine, row.arg_count, 0);
}
