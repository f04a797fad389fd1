// The in-app purchase records: a product the store sells and a purchase of
// one. They fill from the store's JSON answers (json-c objects, member names
// compared without regard to case) or from script ds maps, and copy into ds
// maps for scripts. An unset text is std::nullopt, which differs from "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data/ds/ds_tables.h"

struct json_object;

using IAPText = std::optional<std::string>;

struct CIAPProduct {
    IAPText id;
    IAPText title;
    IAPText description;
    IAPText price;  // as the store formats it
    IAPText type;
    bool verified = false;  // the store has confirmed the product

    // Takes "productId", "title", "price", "description" and "type" when
    // their values are JSON strings; other members are ignored.
    void FromJson(json_object* object);
    // Reads "id", "title", "description" (texts), "price" (a real becomes
    // "%.2f", a text is kept) and "type", else "itemType" (texts); missing
    // keys leave their fields. A map that does not exist is reported.
    void FromMap(DsIndex map);
    // Clears the map, then adds "id", the set texts and "verified" 1 or 0.
    void ToMap(DsIndex map) const;
    // The five texts of the other record; verified stays.
    void CopyFrom(const CIAPProduct& other);
    void Clear();
};

struct CIAPPurchase {
    IAPText order_id;
    IAPText product_id;
    IAPText receipt;
    IAPText token;
    IAPText payload;
    int32_t response = 0;
    int32_t time = 0;
    int32_t state = -2;  // 0: purchased; -2: reserved, the store has not answered

    // Reads the store's purchase answer and returns its "purchaseIndex"
    // (-1 when absent). Text members of another kind are taken as their
    // JSON text.
    int32_t FromJson(json_object* object);
    // Clears the map and adds "product", "order", "receipt", "payload" and
    // "token" (texts, "" when unset), then "status", "time" and "response".
    void ToMap(DsIndex map) const;
    void CopyFrom(const CIAPPurchase& other);
    void Clear();
};

// Case-insensitive comparison of member names and product ids.
bool IAP_EqualsNoCase(const char* a, const char* b);
