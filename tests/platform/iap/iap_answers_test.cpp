// The store's answers: product, purchase, consume and restore events change
// the tables, add their keys to the event map and complete (or not) by the
// store status; malformed answers change nothing.
#include "iap_fixture.h"

namespace {

using namespace iap_test;

// Builds a record for the tests to put straight into the purchase table. A null product, order or
// token leaves that field unset, which is different from an empty text. State 0 is the purchased
// state; the tests use -2 for a record that is not purchased.
std::unique_ptr<CIAPPurchase> Purchase(const char* product, const char* order, int32_t state, const char* token = nullptr)
{
    auto p = std::make_unique<CIAPPurchase>();
    if (product) p->product_id = product;
    if (order) p->order_id = order;
    if (token) p->token = token;
    p->state = state;
    return p;
}

TEST_F(IapTest, ProductAnswerVerifiesAKnownProductOrAppendsANewOne)
{
    // No back end is installed, so the update only delivers what the activation itself queued.
    // Those events are dropped from g_seen, otherwise the positions checked below would be
    // shifted.
    Call("iap_activate", {Num(ProductList({ProductMap("gem", 1)}))});
    IAP_Update();
    g_seen.clear();
    // Status 2 is what iap_acquire sets while a request is under way. Setting it by hand lets the
    // later check for 1 prove that the answer completed something.
    State().status = 2;
    IAP_PostJsonEvent(IAP_EVENT_PRODUCT, Json(R"({"productId": "gem", "title": "Gem", "price": "$2"})"));
    IAP_PostJsonEvent(IAP_EVENT_PRODUCT, Json(R"({"productId": "new", "title": "New"})"));
    IAP_Update();
    ASSERT_EQ(State().products.size(), 2u);
    EXPECT_TRUE(State().products[0]->verified);
    EXPECT_EQ(State().products[0]->title, "Gem");
    EXPECT_EQ(State().products[0]->price, "$2");
    EXPECT_TRUE(State().products[1]->verified);
    EXPECT_EQ(State().products[1]->id, "new");
    // Each event reaches the three listening instances, so two events give six records: 0 to 2 for
    // "gem" and 3 to 5 for "new".
    ASSERT_EQ(g_seen.size(), 6u);
    EXPECT_EQ(g_seen[0].Text("product"), "gem");
    EXPECT_EQ(g_seen[0].Get("index"), 0);
    EXPECT_EQ(g_seen[3].Text("product"), "new");
    EXPECT_EQ(g_seen[3].Get("index"), 1);
    // The parsed object is taken out of the map before the listeners run, and scripts only see the
    // keys made from it.
    EXPECT_FALSE(g_seen[0].Has("json"));
    EXPECT_EQ(Status(), 1);

    // While activating, an answer does not complete.
    State().status = 0;
    IAP_PostJsonEvent(IAP_EVENT_PRODUCT, Json(R"({"productId": "gem"})"));
    IAP_Update();
    EXPECT_EQ(Status(), 0);
}

TEST_F(IapTest, PurchaseAnswerPicksItsSlotByIndexThenOrderThenPurchasedProductThenANewOne)
{
    struct Case {
        const char* json;
        int32_t slot;
    };
    // The expected slots refer to the table rebuilt in the loop: 0 "Gem" not purchased, 1 "sword"
    // with order o-7, 2 empty, 3 "gem" with order o-3, purchased. The index check ignores case,
    // but the search for a purchased product does not. The answer "Gem" with index -1 therefore
    // passes over slot 0 (not purchased) and slot 3 (other case) and lands in slot 2.
    const Case cases[] = {
        {R"({"productId": "gem", "purchaseIndex": 0, "orderId": "o-3"})", 0},  // same product but for case
        {R"({"productId": "gem", "purchaseIndex": 1, "orderId": "o-3"})", 3},  // slot of another product: order
        {R"({"productId": "gem", "purchaseIndex": 9, "orderId": "o-7"})", 1},  // order id wins over product
        {R"({"productId": "gem", "purchaseIndex": 2})", 3},                    // empty slot: a purchased gem
        {R"({"productId": "Gem", "purchaseIndex": -1})", 2},                   // nothing fits: the first empty slot
        {R"({"productId": "axe", "orderId": "o-9"})", 2},
        {R"({"orderId": "o-3", "purchaseIndex": 3})", -1},                     // no product: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto& purchases = State().purchases;
        // Each answer overwrites its slot, so the table is built afresh for every case.
        purchases.clear();
        purchases.push_back(Purchase("Gem", nullptr, -2));
        purchases.push_back(Purchase("sword", "o-7", 0));
        purchases.push_back(nullptr);
        purchases.push_back(Purchase("gem", "o-3", 0));
        g_seen.clear();
        State().status = 2;
        IAP_PostJsonEvent(IAP_EVENT_PURCHASE, Json(c.json));
        IAP_Update();
        ASSERT_EQ(g_seen.size(), 3u);
        EXPECT_EQ(g_seen[0].Get("index"), c.slot);
        // None of these answers has a "response" member, and the event then shows 0, even for the
        // answer that names no product.
        EXPECT_EQ(g_seen[0].Get("response"), 0);
        // Completion does not depend on a slot being found: the case with slot -1 also goes from 2
        // to 1.
        EXPECT_EQ(Status(), 1);
        // Slot 2 is free in every case, so no answer has a reason to make the table longer.
        ASSERT_EQ(purchases.size(), 4u);
        if (c.slot < 0) {
            EXPECT_FALSE(purchases[2]);
            EXPECT_EQ(purchases[3]->order_id, "o-3");
            EXPECT_EQ(purchases[3]->product_id, "gem");
            continue;
        }
        // The slot took the whole answer.
        json_object* o = Json(c.json);
        // The posted object was handed over, so the text is parsed again to get the expected
        // record. Comparing with a fresh record also covers absent members: the answer without an
        // order id leaves slot 3 without its former "o-3".
        CIAPPurchase answer;
        answer.FromJson(o);
        json_object_put(o);
        ASSERT_TRUE(purchases[size_t(c.slot)]);
        EXPECT_EQ(purchases[size_t(c.slot)]->product_id, answer.product_id);
        EXPECT_EQ(purchases[size_t(c.slot)]->order_id, answer.order_id);
        // No answer here carries "purchaseState", so the slot ends with the -2 of a fresh record,
        // even slot 3, which held 0 before.
        EXPECT_EQ(purchases[size_t(c.slot)]->state, -2);
    }
}

TEST_F(IapTest, PurchaseAnswerCompletesExceptWhileActivatingOrRestoring)
{
    // Pairs of the status before and after the answer. Only 0 (activating) and 3 (restoring) are
    // kept, since those phases are ended by their own answers; even -1 becomes 1.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {-1, 1}};
    for (const auto& [before, after] : cases) {
        State().status = before;
        IAP_PostJsonEvent(IAP_EVENT_PURCHASE, Json(R"({"productId": "gem", "response": 5})"));
        IAP_Update();
        EXPECT_EQ(Status(), after) << before;
        EXPECT_EQ(g_seen.back().Get("response"), 5);
    }
}

TEST_F(IapTest, ConsumedAnswerInvalidatesThePurchasesOfThatProductAndToken)
{
    auto& purchases = State().purchases;
    // Only records 0 and 3 match both product and token. Record 1 has another token, and record 2
    // differs in the case of its product, which counts here.
    purchases.push_back(Purchase("gem", "o-1", 0, "t1"));
    purchases.push_back(Purchase("gem", "o-2", 0, "t2"));
    purchases.push_back(Purchase("GEM", "o-3", 0, "t1"));
    purchases.push_back(Purchase("gem", "o-4", 0, "t1"));
    State().status = 2;
    // Member names are matched without regard to case, and the text "TRUE" counts as consumed just
    // as the boolean true does further down.
    IAP_PostJsonEvent(IAP_EVENT_CONSUME, Json(R"({"ProductId": "gem", "TOKEN": "t1", "consumed": "TRUE"})"));
    IAP_Update();
    EXPECT_EQ(out.lines, (std::vector<std::string> {"BILLING(R): Product gem has been consumed\n",
                                                    "BILLING(R): Invalidating purchase 0\n",
                                                    "BILLING(R): Invalidating purchase 3\n"}));
    EXPECT_FALSE(purchases[0]);
    EXPECT_TRUE(purchases[1]);
    EXPECT_TRUE(purchases[2]);
    EXPECT_FALSE(purchases[3]);
    EXPECT_EQ(g_seen[0].Text("product"), "gem");
    EXPECT_EQ(g_seen[0].Get("consumed"), 1);
    EXPECT_EQ(Status(), 1);
    // A freed slot is the next purchase's.
    EXPECT_EQ(IAP_NewPurchase(), 0);

    // Not consumed, or consumed without a token: nothing is invalidated.
    out.lines.clear();
    // The first answer is refused for its "no". The second is consumed and logged, but without a
    // token it matches no purchase, hence the single line below.
    IAP_PostJsonEvent(IAP_EVENT_CONSUME, Json(R"({"productId": "gem", "token": "t2", "consumed": "no"})"));
    IAP_PostJsonEvent(IAP_EVENT_CONSUME, Json(R"({"productId": "gem", "consumed": true})"));
    IAP_Update();
    EXPECT_EQ(out.lines, (std::vector<std::string> {"BILLING(R): Product gem has been consumed\n"}));
    EXPECT_TRUE(purchases[1]);
    // Record 3 is the first of the second event and record 6 the first of the third, at three
    // records an event.
    EXPECT_EQ(g_seen[3].Get("consumed"), 0);
    EXPECT_EQ(g_seen[6].Get("consumed"), 1);
}

TEST_F(IapTest, RestoreFinishedCompletesTheRestore)
{
    // A purchase answer leaves status 3 alone, so this event is what brings a restore back to 1.
    // It needs no JSON object.
    State().status = 3;
    IAP_PostJsonEvent(IAP_EVENT_RESTORED, nullptr);
    IAP_Update();
    EXPECT_EQ(Status(), 1);
    EXPECT_EQ(g_seen.size(), 3u);
}

TEST_F(IapTest, AnswersWithoutAJsonObjectChangeNothingAndReportNoIndex)
{
    Call("iap_activate", {Num(ProductList({ProductMap("gem", 1)}))});
    IAP_Update();
    State().purchases.push_back(Purchase("gem", "o-1", 0, "t"));
    // Four malformed events are posted for each of the three types. They wait in the queue until
    // the update, so g_seen can be cleared after posting.
    for (int32_t type : {IAP_EVENT_PRODUCT, IAP_EVENT_PURCHASE, IAP_EVENT_CONSUME}) {
        // No "json", a text under it, a JSON array, a null pointer.
        auto missing = std::make_unique<CDS_Map>();
        missing->AddKey("type", type);
        IAP_PostEvent(std::move(missing));
        auto text = std::make_unique<CDS_Map>();
        text->AddKey("type", type);
        text->AddKey("json", 0, R"({"productId": "gem"})");
        IAP_PostEvent(std::move(text));
        IAP_PostJsonEvent(type, Json(R"([{"productId": "gem"}])"));
        IAP_PostJsonEvent(type, nullptr);
    }
    g_seen.clear();
    IAP_Update();
    // Three types times four events gives 12, each seen by three instances: malformed answers
    // still reach the listeners.
    ASSERT_EQ(g_seen.size(), 12u * 3u);
    for (const Seen& s : g_seen) {
        EXPECT_FALSE(s.Has("json"));
        if (s.Has("index")) {
            EXPECT_EQ(s.Get("index"), -1);
        }
        if (s.Has("product")) {
            // Get reads real values only. A product text would come back as -999 and fail, so this
            // also proves that the key holds the number 0.
            EXPECT_EQ(s.Get("product"), 0);
        }
    }
    EXPECT_EQ(State().products.size(), 1u);
    EXPECT_FALSE(State().products[0]->verified);
    ASSERT_EQ(State().purchases.size(), 1u);
    EXPECT_TRUE(State().purchases[0]);
}

TEST_F(IapTest, KeysTheBackEndPutInTheEventAreNotReplaced)
{
    // This event has no JSON object, so the defaults would be index -1 and product 0. The keys
    // already present must win over them.
    auto event = std::make_unique<CDS_Map>();
    event->AddKey("type", IAP_EVENT_PRODUCT);
    event->AddKey("index", 42);
    event->AddKey("product", 0, "mine");
    IAP_PostEvent(std::move(event));
    IAP_PostJsonEvent(IAP_EVENT_PRODUCT, Json(R"({"productId": "gem"})"));
    IAP_Update();
    ASSERT_EQ(g_seen.size(), 6u);
    EXPECT_EQ(g_seen[0].Get("index"), 42);
    EXPECT_EQ(g_seen[0].Text("product"), "mine");
    // The second event appends "gem" at index 0, which also shows that the first one added no
    // product.
    EXPECT_EQ(g_seen[3].Get("index"), 0);
}

TEST_F(IapTest, BackEndOnItsOwnThreadCarriesAPurchaseFromAcquireToConsume)
{
    // The store must exist before any hook runs, because the hooks reach it through a static
    // pointer.
    FakeStore store;
    IAPStore_Install(FakeStore::Hooks());
    Call("iap_activate", {Text(R"({"sword": {"title": "Sword", "price": 4}})")});
    // Drain only waits until the other thread has posted its answers; they take effect in
    // IAP_Update on this thread. Each step below repeats that pair.
    store.Drain();
    IAP_Update();
    ASSERT_EQ(Status(), 1);
    EXPECT_EQ(g_seen.back().Get("status"), 0);

    // The result is the reserved slot, 0. The same number goes to the store and returns as
    // "purchaseIndex", which leads the answer back to this slot. Until then the record exists but
    // does not count as purchased.
    EXPECT_EQ(Call("iap_acquire", {Text("sword"), Text("for-me")}), 0);
    EXPECT_EQ(Status(), 2);
    EXPECT_EQ(Call("iap_is_purchased", {Text("sword")}), 0);
    store.Drain();
    IAP_Update();
    EXPECT_EQ(Status(), 1);
    EXPECT_EQ(g_seen.back().Get("index"), 0);
    EXPECT_EQ(Call("iap_is_purchased", {Text("sword")}), 1);
    // This refers to the record owned by slot 0, so it may be read only until the consume answer
    // below empties the slot.
    const CIAPPurchase& bought = *State().purchases[0];
    EXPECT_EQ(bought.order_id, "order-1");
    EXPECT_EQ(bought.payload, "for-me");
    EXPECT_EQ(bought.token, "token-1");

    // The argument is a product index, not a purchase slot; the hook receives the name "sword".
    Call("iap_consume", {Num(0)});
    store.Drain();
    IAP_Update();
    EXPECT_EQ(g_seen.back().Text("product"), "sword");
    EXPECT_EQ(g_seen.back().Get("consumed"), 1);
    EXPECT_FALSE(State().purchases[0]);
    EXPECT_EQ(Call("iap_is_purchased", {Text("sword")}), 0);

    Call("iap_restore_all");
    EXPECT_EQ(Status(), 3);
    store.Drain();
    IAP_Update();
    EXPECT_EQ(Status(), 1);
    EXPECT_EQ(store.calls,
              (std::vector<std::string> {"activate", "acquire sword for-me 0", "consume sword", "restore"}));
}

}  // namespace
