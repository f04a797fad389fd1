// Products and purchases: loading products from a ds list or a JSON text,
// the lookups, the records' maps, and the built-ins that read them.
#include <cmath>

#include "iap_fixture.h"

namespace {

using namespace iap_test;

TEST_F(IapTest, ListProductsReadTheirPriceWithTwoDecimalsAndTheirTypeFromItemType)
{
    // Three prices given as numbers: 0.99 becomes "0.99", 1 becomes "1.00" and 2.005 becomes
    // "2.00". The maps say "itemType", which the details then report as "type".
    Call("iap_activate", {Num(ProductList({ProductMap("cheap", 0.99), ProductMap("round", 1), ProductMap("odd", 2.005)}))});
    const std::map<std::string, std::string> cheap = Details(Text("cheap"));
    // The whole map is compared, so this also shows that an unset field, here the description,
    // gets no key at all.
    EXPECT_EQ(cheap, (std::map<std::string, std::string> {
                         {"id", "cheap"}, {"title", "A title"}, {"price", "0.99"}, {"type", "Consumable"}, {"verified", "0"}}));
    EXPECT_EQ(Details(Num(1))["price"], "1.00");
    EXPECT_EQ(Details(Text("odd"))["price"], "2.00");  // 2.005 is just below in binary
}

TEST_F(IapTest, FromMapKeepsTextPricesAndPrefersTypeOverItemType)
{
    const int32_t map = DS_Map_Create();
    // A price that is already a text is kept character for character; the two-decimal form applies
    // to numbers only.
    DS_Map_AddString(map, "price", "€ 3,50");
    DS_Map_AddString(map, "type", "Durable");
    DS_Map_AddString(map, "itemType", "Consumable");
    DS_Map_AddReal(map, "title", 5);  // not a text: not taken
    CIAPProduct product;
    // Given a value beforehand to show that a member of the wrong kind leaves the field alone
    // instead of clearing it.
    product.title = "kept";
    product.FromMap(map);
    EXPECT_EQ(product.price, "€ 3,50");
    EXPECT_EQ(product.type, "Durable");
    EXPECT_EQ(product.title, "kept");
    EXPECT_FALSE(product.id.has_value());
}

TEST_F(IapTest, EmptyListSlotsAreSkippedByLookupsAndEnumeration)
{
    // The -1 keeps its place as an empty slot, so "c" has index 2 and not 1. An index seen by a
    // script therefore matches the position in its own list.
    Call("iap_activate", {Num(ProductList({ProductMap("a", 1), -1, ProductMap("c", 1)}))});
    ASSERT_EQ(State().products.size(), 3u);
    EXPECT_FALSE(State().products[1]);
    const RValue by_index[] = {RValue_MakeReal(0), RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)};
    EXPECT_EQ(IAP_FindProduct(&by_index[0]), 0);
    // Index 1 lies inside the table but its slot is empty, and that counts as not found just like
    // index 3 beyond the end.
    EXPECT_EQ(IAP_FindProduct(&by_index[1]), -1);
    EXPECT_EQ(IAP_FindProduct(&by_index[2]), 2);
    EXPECT_EQ(IAP_FindProduct(&by_index[3]), -1);
    RValue c = Text("c");
    EXPECT_EQ(IAP_FindProduct(&c), 2);
    RValue_Free(&c);
    EXPECT_EQ(Call("iap_product_details", {Num(1), Num(DS_Map_Create())}), 0);

    const int32_t list = DS_List_Create();
    Call("iap_enumerate_products", {Num(list)});
    CDS_List* ids = DS_List_Get(list);
    // Enumeration closes the gap: the ids stand at 0 and 1 although the products are at 0 and 2. A
    // position in this list is thus no product index.
    ASSERT_EQ(ids->Size(), 2);
    EXPECT_STREQ(RValue_GetStringText(ids->GetElement(0)), "a");
    EXPECT_STREQ(RValue_GetStringText(ids->GetElement(1)), "c");

    EXPECT_TRUE(g_reports.empty());
    // No list has this number. The call reports an error that is not fatal, so the game would go
    // on.
    Call("iap_enumerate_products", {Num(list + 40)});
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].text, "Data structure with index does not exist.");
    EXPECT_FALSE(g_reports[0].fatal);
}

TEST_F(IapTest, ANewListReplacesEveryProductAndKeepsALongerTableLength)
{
    Call("iap_activate", {Num(ProductList({ProductMap("a", 1), ProductMap("b", 1), ProductMap("c", 1)}))});
    IAP_Update();
    Call("iap_activate", {Num(ProductList({ProductMap("z", 1)}))});
    // The table keeps its length of three. The new product takes slot 0 and the others are
    // emptied, so no old product can still be found.
    ASSERT_EQ(State().products.size(), 3u);
    EXPECT_EQ(State().products[0]->id, "z");
    EXPECT_FALSE(State().products[1]);
    EXPECT_FALSE(State().products[2]);
}

TEST_F(IapTest, ProductLookupsRefuseNumbersThatNameNoIndex)
{
    Call("iap_activate", {Num(ProductList({ProductMap("a", 1), ProductMap("b", 1)}))});
    // The two large numbers would be valid if cut to 32 bits: 4294967296 would wrap to 0 and
    // -4294967295 to 1, and both indices exist here. The range must be checked before the
    // conversion. The last two values lie just outside a table of two.
    const double cases[] = {NAN, INFINITY, -INFINITY, 4294967296.0, -4294967295.0, 1e300, -1, 2};
    for (double d : cases) {
        const RValue v = RValue_MakeReal(d);
        EXPECT_EQ(IAP_FindProduct(&v), -1) << d;
    }
    // A fraction is cut, not rounded: 1.9 finds product 1, whereas rounding would give 2 and find
    // nothing.
    const RValue truncated = RValue_MakeReal(1.9);
    EXPECT_EQ(IAP_FindProduct(&truncated), 1);
    RValue undefined = RValue_MakeUndefined();
    EXPECT_EQ(IAP_FindProduct(&undefined), -1);
    EXPECT_EQ(IAP_FindPurchase(&undefined), -1);
    const RValue huge = RValue_MakeReal(1e300);
    EXPECT_EQ(IAP_FindPurchase(&huge), -1);
    EXPECT_EQ(Call("iap_purchase_details", {Num(NAN), Num(DS_Map_Create())}), 0);
}

TEST_F(IapTest, JsonTextAppendsProductsNamedByTheirMembers)
{
    Call("iap_activate", {Num(ProductList({ProductMap("first", 1)}))});
    IAP_Update();
    // Counts the map slots in use. Decoding the JSON text needs maps of its own, and equal counts
    // before and after prove that they were released.
    const auto live_maps = [] {
        int32_t count = 0, live = 0;
        CDS_Map** maps = DS_Map_GetTable(&count);
        for (int32_t i = 0; i < count; ++i) live += maps[i] != nullptr;
        return live;
    };
    const int32_t before = live_maps();
    // Unlike a list, a JSON text adds to the table: the one product already there plus two members
    // makes three. The member name becomes the id.
    Call("iap_activate", {Text(R"({"gold": {"title": "Gold", "price": 1.5, "type": "Consumable"}, "plain": 3})")});
    ASSERT_EQ(State().products.size(), 3u);
    EXPECT_EQ(State().products[0]->id, "first");
    const std::map<std::string, std::string> gold = Details(Text("gold"));
    EXPECT_EQ(gold, (std::map<std::string, std::string> {
                        {"id", "gold"}, {"title", "Gold"}, {"price", "1.50"}, {"type", "Consumable"}, {"verified", "0"}}));
    // A number is no product map: the product has its id alone.
    EXPECT_EQ(Details(Text("plain")), (std::map<std::string, std::string> {{"id", "plain"}, {"verified", "0"}}));
    // The decoded maps are gone.
    EXPECT_EQ(live_maps(), before);
}

TEST_F(IapTest, ProductDetailsQueryTheStoreOnEveryCallUntilTheProductIsVerified)
{
    FakeStore store;
    IAPStore_Install(FakeStore::Hooks());
    Call("iap_activate", {Num(ProductList({ProductMap("gem", 0.5)}))});
    store.Drain();
    IAP_Update();
    ASSERT_EQ(Status(), 1);
    // The details come back at once with what is known, while the query is only queued. The answer
    // cannot show before the next update.
    EXPECT_EQ(Details(Text("gem"))["verified"], "0");
    State().status = 1;  // as if the store had answered at once
    EXPECT_EQ(Details(Text("gem"))["verified"], "0");
    // Both calls sent a query, since the product was still unverified at the second. The list can
    // be read before Drain because hooks note their calls on this thread.
    EXPECT_EQ(store.calls, (std::vector<std::string> {"activate", "query gem", "query gem"}));
    store.Drain();
    IAP_Update();
    const std::map<std::string, std::string> gem = Details(Text("gem"));
    EXPECT_EQ(gem.at("verified"), "1");
    EXPECT_EQ(gem.at("title"), "Title of gem");
    EXPECT_EQ(gem.at("price"), "$0.99");
    // The answer's texts replace all five, unset ones included.
    EXPECT_EQ(gem.count("type"), 0u);
    // Still the activation and two queries: the third reading found the product verified and asked
    // nothing.
    EXPECT_EQ(store.calls.size(), 3u);
}

TEST_F(IapTest, IsPurchasedNeedsAPurchaseInThePurchasedState)
{
    Call("iap_activate", {Num(ProductList({ProductMap("sword", 1)}))});
    IAP_Update();
    // Reserves slot 0 with a record that is not yet purchased, so the product name alone does not
    // satisfy iap_is_purchased.
    EXPECT_EQ(Call("iap_acquire", {Text("sword"), Text("")}), 0);
    EXPECT_EQ(Call("iap_is_purchased", {Text("sword")}), 0);
    // Stands in for the store's answer, as no back end is installed here. State 0 is enough,
    // without any order id or token.
    State().purchases[0]->state = 0;
    EXPECT_EQ(Call("iap_is_purchased", {Text("sword")}), 1);
    // The product name is compared with its case.
    EXPECT_EQ(Call("iap_is_purchased", {Text("SWORD")}), 0);
}

TEST_F(IapTest, UnknownProductsAreLoggedAndNothingIsReserved)
{
    EXPECT_EQ(Call("iap_acquire", {Text("ghost"), Text("x")}), -1);
    EXPECT_EQ(Call("iap_acquire", {Num(3), Text("x")}), -1);
    Call("iap_consume", {Text("ghost")});
    // An acquire logs the argument as given, name or index. A consume logs the result of the
    // lookup, which is why "ghost" appears there as -1.
    EXPECT_EQ(out.lines, (std::vector<std::string> {"BILLING(R): Error, product ghost does not exist\n",
                                                    "BILLING(R): Error, product 3 does not exist\n",
                                                    "BILLING(R): Error, product -1 does not exist\n"}));
    EXPECT_TRUE(State().purchases.empty());
    EXPECT_EQ(Call("iap_product_details", {Text("ghost"), Num(DS_Map_Create())}), 0);
}

TEST_F(IapTest, PurchaseDetailsCopyEveryFieldIntoTheMap)
{
    // Makes two empty slots; only slot 1 is filled, so slot 0 can serve below as an empty one
    // inside the table.
    State().purchases.resize(2);
    auto p = std::make_unique<CIAPPurchase>();
    p->order_id = "o-1";
    p->product_id = "sword";
    p->receipt = "r";
    p->token = "t";
    p->payload = "d";
    p->response = 7;
    p->time = 99;
    p->state = 0;
    State().purchases[1] = std::move(p);
    const int32_t map = DS_Map_Create();
    // An unrelated key that must be gone afterwards. The size of 8 is five texts and three
    // numbers, so the map is cleared before it is filled.
    DS_Map_AddString(map, "stale", "x");
    // A text argument is looked up as an order id, while the numbers used further down are slot
    // indices.
    EXPECT_EQ(Call("iap_purchase_details", {Text("o-1"), Num(map)}), 1);
    CDS_Map* m = DS_Map_Get(map);
    EXPECT_EQ(m->Size(), 8);
    const std::pair<const char*, const char*> texts[] = {
        {"product", "sword"}, {"order", "o-1"}, {"receipt", "r"}, {"payload", "d"}, {"token", "t"}};
    for (const auto& [key, text] : texts) {
        RValue k = Text(key);
        EXPECT_STREQ(RValue_GetStringText(&m->Find(&k)->value), text) << key;
        RValue_Free(&k);
    }
    // The record's state appears under the key "status", not "state".
    const std::pair<const char*, double> reals[] = {{"status", 0}, {"time", 99}, {"response", 7}};
    for (const auto& [key, real] : reals) {
        RValue k = Text(key);
        EXPECT_EQ(m->Find(&k)->value.val, real) << key;
        RValue_Free(&k);
    }
    // Empty slots and indices beyond the table have no details.
    EXPECT_EQ(Call("iap_purchase_details", {Num(0), Num(map)}), 0);
    EXPECT_EQ(Call("iap_purchase_details", {Num(2), Num(map)}), 0);
    EXPECT_EQ(Call("iap_purchase_details", {Num(1), Num(map)}), 1);
}

TEST_F(IapTest, PurchaseJsonTakesTextMembersOfOtherKindsAsTheirJsonText)
{
    // Covers several rules at once: names match in any case, and the number 12 and the object
    // under "receipt" are taken as text because those fields hold texts.
    json_object* o = Json(R"({"ORDERID": 12, "productid": "gem", "purchaseTime": 1.7e12, "purchaseState": 0,
                             "receipt": {"a": 1}, "purchaseIndex": 4, "response": 3, "price": "ignored"})");
    CIAPPurchase p;
    // The result is the "purchaseIndex" member, 4, or -1 when it is absent, as in the second
    // record below. The caller uses it as the first hint for a slot.
    EXPECT_EQ(p.FromJson(o), 4);
    // FromJson does not take the object over, so it is released here. The checks that follow also
    // show that the record kept its own copies.
    json_object_put(o);
    EXPECT_EQ(p.order_id, "12");
    EXPECT_EQ(p.product_id, "gem");
    EXPECT_EQ(p.receipt, "{ \"a\": 1 }");
    // 1.7e12 does not fit in 32 bits and is held at 2147483647 instead of wrapping round.
    EXPECT_EQ(p.time, INT32_MAX);  // beyond 32 bits: held at the largest
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.response, 3);
    CIAPPurchase blank;
    json_object* none = Json(R"({"orderId": "x"})");
    EXPECT_EQ(blank.FromJson(none), -1);
    json_object_put(none);
}

TEST_F(IapTest, ProductJsonTakesOnlyStringMembers)
{
    // Products are stricter than purchases: the number under "title" is not turned into text but
    // passed over, and so is the null under "type". The longer "price_currency_code" must not be
    // mistaken for "price".
    json_object* o = Json(R"({"PRODUCTID": "gem", "title": 5, "price": "$1", "price_currency_code": "USD",
                             "Description": "d", "type": null})");
    CIAPProduct p;
    p.title = "kept";
    p.FromJson(o);
    json_object_put(o);
    EXPECT_EQ(p.id, "gem");
    EXPECT_EQ(p.title, "kept");
    EXPECT_EQ(p.price, "$1");
    EXPECT_EQ(p.description, "d");
    EXPECT_FALSE(p.type.has_value());
}

}  // namespace
