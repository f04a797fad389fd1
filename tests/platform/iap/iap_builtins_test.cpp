// The iap_* names: their registration order and argument counts, and the
// older names that end the game.
#include "iap_fixture.h"

namespace {

using namespace iap_test;

TEST_F(IapTest, BuiltinsRegisterInOrderWithFixedArgumentCounts)
{
    const std::pair<const char*, int> expected[] = {
        {"iap_activate", 1},         {"iap_status", 0},           {"iap_acquire", 2},
        {"iap_consume", 1},          {"iap_is_purchased", 1},     {"iap_enumerate_products", 1},
        {"iap_restore_all", 0},      {"iap_product_details", 2},  {"iap_purchase_details", 2},
        {"iap_store_status", 0},     {"iap_event_queue", 0},      {"iap_product_status", 1},
        {"iap_is_downloaded", 1},    {"iap_product_files", 2},    {"iap_files_purchased", 0},
    };
    // Starting below zero lets the first id be 0. Only the order is checked, so other built-ins
    // may lie between these names.
    int previous = -1;
    for (const auto& [name, count] : expected) {
        int id = -1;
        ASSERT_TRUE(Builtin_Find(name, &id)) << name;
        EXPECT_GT(id, previous) << name;
        previous = id;
        const char* got_name = nullptr;
        BuiltinRoutine routine = nullptr;
        // The outputs start at -1, a value no row expects, so one that was left unset would fail.
        int arg_count = -1, flag = -1;
        ASSERT_TRUE(Builtin_Get(id, &got_name, &routine, &arg_count, &flag));
        EXPECT_EQ(arg_count, count) << name;
        EXPECT_EQ(flag, 0) << name;
    }
}

TEST_F(IapTest, OlderNamesEndTheGameAsDeprecated)
{
    const std::pair<const char*, int> older[] = {
        {"iap_event_queue", 0}, {"iap_product_status", 1}, {"iap_is_downloaded", 1},
        {"iap_product_files", 2}, {"iap_files_purchased", 0},
    };
    for (const auto& [name, count] : older) {
        // The reports are emptied each round so that entry 0 belongs to the name being called.
        g_reports.clear();
        std::vector<RValue> args;
        for (int k = 0; k < count; ++k) args.push_back(Num(0));
        // The expectation has to be in place before the call and lasts until the end of the round,
        // covering one name only.
        error_sink::ExpectFatal expect("IAP routine has been deprecated");
        Call(name, args);
        ASSERT_EQ(g_reports.size(), 1u) << name;
        EXPECT_EQ(g_reports[0].text, "IAP routine has been deprecated") << name;
        EXPECT_TRUE(g_reports[0].fatal) << name;
    }
}

TEST_F(IapTest, ActivateWithoutAnArgumentDoesNothingAndOtherKindsKeepTheProducts)
{
    // With no back end installed, this activation ends at -1 after the update. That makes a new
    // start visible, because starting sets the status to 0.
    Call("iap_activate", {Num(ProductList({ProductMap("gem", 1)}))});
    IAP_Update();
    out.lines.clear();
    Call("iap_activate");
    EXPECT_EQ(Status(), -1);
    EXPECT_TRUE(out.lines.empty());
    // An undefined argument names neither a list nor a JSON text: the products stay as they were,
    // but activation still begins and the status becomes 0.
    RValue undefined = RValue_MakeUndefined();
    Call("iap_activate", {undefined});
    ASSERT_EQ(State().products.size(), 1u);
    EXPECT_EQ(State().products[0]->id, "gem");
    EXPECT_EQ(Status(), 0);
}

}  // namespace
