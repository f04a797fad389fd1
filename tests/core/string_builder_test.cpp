/*
 * Tests two separate pieces: a text builder that grows as text is added, and a chain of code
 * frames whose head pointer the caller supplies, with scopes that push on construction and pop on
 * destruction.
 */
#include <gtest/gtest.h>

#include "core/system/code_frame.h"
#include "core/text/string_builder.h"

namespace {

TEST(StringBuilder, GrowsToOneAndAHalfTimesTheNeed)
{
    StringBuilder b;
    b.Reserve(10);
    EXPECT_EQ(b.capacity, 15);
    b.Append("123456789");
    EXPECT_EQ(b.length, 9);
    b.Reserve(20);
    // Reserve counts room beyond the text already held: 9 + 20 = 29, and one and a half times that
    // is 43, rounded down.
    EXPECT_EQ(b.capacity, 43);
    EXPECT_STREQ(b.Text(), "123456789");
}

TEST(StringBuilder, AppendsTextsAndIntegers)
{
    StringBuilder b;
    EXPECT_STREQ(b.Text(), "");
    b.Append("x:");
    b.Append(nullptr);
    b.AppendInt(-2147483647 - 1);
    EXPECT_STREQ(b.Text(), "x:-2147483648");
    EXPECT_EQ(b.length, 13);
    b.Free();
    EXPECT_EQ(b.capacity, 0);
    EXPECT_EQ(b.length, 0);
    EXPECT_EQ(b.data, nullptr);
}

TEST(CodeFrames, ScopesPushAndPopOnTheChainHead)
{
    CodeFrame* head = nullptr;
    CodeFrame_SetChainHead(&head);
    {
        CodeFrameScope outer("outer");
        EXPECT_EQ(head->name, std::string("outer"));
        EXPECT_EQ(head->line, 0);
        {
            CodeFrameScope inner("inner", -1);
            EXPECT_EQ(CodeFrame_Innermost(), head);
            EXPECT_EQ(head->previous->name, std::string("outer"));
        }
        EXPECT_EQ(head->name, std::string("outer"));
    }
    EXPECT_EQ(head, nullptr);
    // Detaches the chain from the local head, whose address would dangle once the test returns.
    CodeFrame_Reset();
    CodeFrameScope detached("none");  // without a chain head nothing is pushed
    EXPECT_EQ(CodeFrame_Innermost(), nullptr);
}

}  // namespace
