#include "vbxclient/voxbee/util/ptr_stack.h"

#include <gtest/gtest.h>

namespace {

TEST(PtrStack, PushPopGrow) {
  PtrStack* s = PtrStackCreate(2);
  ASSERT_NE(s, nullptr);
  int items[5];
  for (int& i : items) ASSERT_TRUE(PtrStackPush(s, &i));
  EXPECT_EQ(PtrStackSize(s), 5);
  EXPECT_EQ(PtrStackCapacity(s), 8);  // 2 -> 4 -> 8
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PtrStackAt(s, i), &items[i]);
  EXPECT_EQ(PtrStackAt(s, 5), nullptr);
  EXPECT_EQ(PtrStackAt(s, -1), nullptr);
  for (int i = 4; i >= 0; --i) EXPECT_EQ(PtrStackPop(s), &items[i]);
  EXPECT_EQ(PtrStackPop(s), nullptr);
  EXPECT_EQ(PtrStackSize(s), 0);
  PtrStackFree(s);
}

TEST(PtrStack, AtLeastOneSlot) {
  for (int capacity : {0, -5}) {
    PtrStack* s = PtrStackCreate(capacity);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(PtrStackCapacity(s), 1);
    EXPECT_EQ(PtrStackAt(s, 0), nullptr);
    int x;
    EXPECT_TRUE(PtrStackPush(s, &x));
    EXPECT_TRUE(PtrStackPush(s, nullptr));  // a null item is an item
    EXPECT_EQ(PtrStackSize(s), 2);
    PtrStackFree(s);
  }
  PtrStackFree(nullptr);
  EXPECT_FALSE(PtrStackPush(nullptr, nullptr));
  EXPECT_EQ(PtrStackPop(nullptr), nullptr);
  EXPECT_EQ(PtrStackSize(nullptr), 0);
}

}  // namespace
