/*
 * Converts product and purchase records between JSON objects, script ds maps and optional texts.
 * The ds map conversions hold the ds mutex throughout, because lookups return pointers into the
 * map, and report a missing map without touching the record. The two records differ in strictness:
 * a product takes only JSON strings, while a purchase converts whatever it finds.
 */
#include "platform/services/iap_records.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <json-c/json.h>
#include <strings.h>

#include "core/errors/error.h"
#include "data/ds/ds_map.h"

namespace {

void ReportMissing() { Error_ReportRuntime("Data structure with index does not exist.", false); }

// The result points into the map's own entry, so it holds only while the map is unchanged; the
// temporary key is released before returning.
const RValue* FindValue(const CDS_Map* map, const char* key)
{
    RValue k = RValue_MakeUndefined();
    RValue_CreateString(&k, key);
    const MapEntry* entry = map->Find(&k);
    DsValue_Release(&k);
    return entry != nullptr ? &entry->value : nullptr;
}

// The text of a string value; nothing for other kinds.
IAPText TextOfValue(const RValue* value)
{
    if (value == nullptr || value->Kind() != VALUE_STRING) return std::nullopt;
    const char* text = RValue_GetStringText(value);
    return std::string(text != nullptr ? text : "");
}

// A value that is not a string leaves the field as it was. An empty string counts as set, since
// the optional is tested and not its text.
void TakeText(IAPText* field, const RValue* value)
{
    if (IAPText text = TextOfValue(value)) *field = std::move(text);
}

// Two decimals in the C locale whatever the user's locale.
std::string TwoDecimals(double d)
{
    // The largest double has 309 digits before the point; with sign, point and two decimals that
    // is 313 characters, so the conversion cannot run out of room.
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, 2);
    return std::string(text, r.ptr);
}

// A JSON member through json-c's string conversion (a null member is unset).
IAPText JsonText(json_object* value)
{
    // The text belongs to the JSON object, hence the copy. A number is converted, so 12 gives
    // "12".
    const char* text = json_object_get_string(value);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// A real truncated into 32 bits: NaN reads 0, values beyond the range
// saturate.
int32_t TruncateToInt32(double d)
{
    // Tested first because NaN fails both range comparisons and would reach the cast, which is
    // undefined for it. 3000000000 gives 2147483647.
    if (std::isnan(d)) return 0;
    if (d <= double(INT32_MIN)) return INT32_MIN;
    if (d >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(d);
}

}  // namespace

bool IAP_EqualsNoCase(const char* a, const char* b)
{
    // Null equals nothing, not even another null, so callers may pass a missing text directly.
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

void CIAPProduct::FromJson(json_object* object)
{
    if (object == nullptr || !json_object_is_type(object, json_type_object)) return;
    json_object_object_foreach(object, name, value)
    {
        // Keeps out numbers, which json-c would turn into text, and null members, whose null text
        // cannot build a std::string.
        if (!json_object_is_type(value, json_type_string)) continue;
        IAPText* field = nullptr;
        if (IAP_EqualsNoCase(name, "productId")) field = &id;
        else if (IAP_EqualsNoCase(name, "title")) field = &title;
        else if (IAP_EqualsNoCase(name, "price")) field = &price;
        else if (IAP_EqualsNoCase(name, "description")) field = &description;
        else if (IAP_EqualsNoCase(name, "type")) field = &type;
        if (field != nullptr) *field = std::string(json_object_get_string(value));
    }
}

void CIAPProduct::FromMap(DsIndex handle)
{
    MutexHold hold(DsMutex());
    const CDS_Map* map = DS_Map_Get(handle);
    if (map == nullptr) return ReportMissing();
    TakeText(&id, FindValue(map, "id"));
    TakeText(&title, FindValue(map, "title"));
    TakeText(&description, FindValue(map, "description"));
    // A real 1.5 is stored as "1.50" and a string as it stands; any other kind leaves the price
    // alone.
    const RValue* p = FindValue(map, "price");
    if (p != nullptr && p->Kind() == VALUE_REAL) price = TwoDecimals(p->val);
    else TakeText(&price, p);
    // "itemType" is consulted only when "type" holds no text; if neither does, the field keeps its
    // value.
    if (IAPText t = TextOfValue(FindValue(map, "type"))) type = std::move(t);
    else TakeText(&type, FindValue(map, "itemType"));
}

void CIAPProduct::ToMap(DsIndex handle) const
{
    MutexHold hold(DsMutex());
    CDS_Map* map = DS_Map_Get(handle);
    if (map == nullptr) return ReportMissing();
    // Without this, a text that is unset now would leave its old key behind, as unset texts are
    // not added below. Only "id" is added even when unset.
    map->Clear();
    map->AddKey("id", 0, id ? id->c_str() : "");
    const std::pair<const char*, const IAPText*> texts[] = {
        {"title", &title}, {"description", &description}, {"price", &price}, {"type", &type}};
    for (const auto& [key, text] : texts)
        if (*text) map->AddKey(key, 0, (*text)->c_str());
    map->AddKey("verified", verified ? 1 : 0);
}

void CIAPProduct::CopyFrom(const CIAPProduct& other)
{
    // Unset texts are copied too, so a source without a price erases the price held here.
    id = other.id;
    title = other.title;
    description = other.description;
    price = other.price;
    type = other.type;
}

void CIAPProduct::Clear()
{
    id.reset();
    title.reset();
    description.reset();
    price.reset();
    type.reset();
}

int32_t CIAPPurchase::FromJson(json_object* object)
{
    int32_t index = -1;
    if (object == nullptr || !json_object_is_type(object, json_type_object)) return index;
    // A null text member unsets its field, while a member that is absent leaves it alone.
    // "purchaseIndex" has no field and only becomes the return value.
    json_object_object_foreach(object, name, value)
    {
        if (IAP_EqualsNoCase(name, "orderId")) order_id = JsonText(value);
        else if (IAP_EqualsNoCase(name, "productId")) product_id = JsonText(value);
        else if (IAP_EqualsNoCase(name, "purchaseState")) state = json_object_get_int(value);
        else if (IAP_EqualsNoCase(name, "purchaseTime")) time = TruncateToInt32(json_object_get_double(value));
        else if (IAP_EqualsNoCase(name, "purchaseToken")) token = JsonText(value);
        else if (IAP_EqualsNoCase(name, "response")) response = json_object_get_int(value);
        else if (IAP_EqualsNoCase(name, "developerPayload")) payload = JsonText(value);
        else if (IAP_EqualsNoCase(name, "receipt")) receipt = JsonText(value);
        else if (IAP_EqualsNoCase(name, "purchaseIndex")) index = json_object_get_int(value);
    }
    return index;
}

void CIAPPurchase::ToMap(DsIndex handle) const
{
    MutexHold hold(DsMutex());
    CDS_Map* map = DS_Map_Get(handle);
    if (map == nullptr) return ReportMissing();
    map->Clear();
    const std::pair<const char*, const IAPText*> texts[] = {
        {"product", &product_id}, {"order", &order_id}, {"receipt", &receipt}, {"payload", &payload}, {"token", &token}};
    // Unlike a product's map, this one has every text key, so a script need not test for their
    // presence.
    for (const auto& [key, text] : texts) map->AddKey(key, 0, *text ? (*text)->c_str() : "");
    map->AddKey("status", state);
    map->AddKey("time", time);
    map->AddKey("response", response);
}

void CIAPPurchase::CopyFrom(const CIAPPurchase& other) { *this = other; }

void CIAPPurchase::Clear()
{
    order_id.reset();
    product_id.reset();
    receipt.reset();
    token.reset();
    payload.reset();
}
