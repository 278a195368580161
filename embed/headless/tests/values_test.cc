/*
 * Checks typed value containers and their byte encoding. One message holding each kind of entry is
 * encoded, decoded and compared, then damaged in several ways, each of which the decoder has to
 * refuse.
 */
#include <gtest/gtest.h>

#include <limits>

#include "embed/api/wire.h"

namespace embed {
namespace {

// Builds eight arguments, each of another type, with the type order that the round trip test
// expects by index.
RefPtr<ProcessMessage> Mixed() {
  auto m = ProcessMessage::Create("JsExt.Test#tag");
  auto a = m->GetArgumentList();
  a->SetNull(0);
  a->SetBool(1, true);
  a->SetInt(2, 2);
  // The same number as the int before it; only the type tells them apart after decoding.
  a->SetDouble(3, 2.0);
  // The length is given because of the NUL: three bytes of one character, the NUL and an x.
  a->SetString(4, std::string("\xe4\xb8\xad\0x", 5));
  const char bytes[] = {0, 1, 2, '\xff'};
  a->SetBinary(5, BinaryValue::Create(bytes, sizeof bytes));
  auto d = DictionaryValue::Create();
  d->SetInt("i", -7);
  d->SetDouble("d", -0.5);
  auto inner = ListValue::Create();
  inner->SetInt(0, std::numeric_limits<int>::min());
  inner->SetList(1, ListValue::Create());
  d->SetList("l", inner);
  a->SetDictionary(6, d);
  a->SetList(7, inner->Copy());
  return m;
}

TEST(Values, GettersOfAnotherTypeGiveDefaults) {
  auto l = ListValue::Create();
  // Setting index 2 of an empty list makes it three long, with nulls in the gap.
  l->SetString(2, "x");
  EXPECT_EQ(l->GetSize(), 3u);
  EXPECT_EQ(l->GetType(0), ValueType::kNull);
  EXPECT_EQ(l->GetType(9), ValueType::kInvalid);
  EXPECT_EQ(l->GetInt(2), 0);
  EXPECT_EQ(l->GetDouble(2), 0.0);
  EXPECT_FALSE(l->GetBool(2));
  EXPECT_EQ(l->GetString(0), "");
  EXPECT_EQ(l->GetList(2), nullptr);
  l->SetList(0, nullptr);
  EXPECT_EQ(l->GetType(0), ValueType::kNull);
}

TEST(Wire, RoundTripKeepsEveryTypeApart) {
  auto m = Mixed();
  auto back = wire::DecodeMessage(wire::EncodeMessage(*m));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetName(), "JsExt.Test#tag");
  auto a = back->GetArgumentList();
  ASSERT_EQ(a->GetSize(), 8u);
  const ValueType kTypes[] = {ValueType::kNull,   ValueType::kBool,   ValueType::kInt,        ValueType::kDouble,
                              ValueType::kString, ValueType::kBinary, ValueType::kDictionary, ValueType::kList};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(a->GetType(i), kTypes[i]) << i;
  EXPECT_EQ(a->GetInt(2), 2);
  EXPECT_EQ(a->GetDouble(3), 2.0);
  EXPECT_EQ(a->GetString(4), std::string("\xe4\xb8\xad\0x", 5));
  EXPECT_EQ(a->GetDictionary(6)->GetType("d"), ValueType::kDouble);
  EXPECT_EQ(a->GetDictionary(6)->GetList("l")->GetInt(0), std::numeric_limits<int>::min());
  EXPECT_TRUE(a->IsEqual(*m->GetArgumentList()));
}

TEST(Wire, MalformedBytesAreRefused) {
  std::string good = wire::EncodeMessage(*Mixed());
  // Each proper prefix has to fail, down to the empty one, so no field may be taken as complete by
  // default.
  for (size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(wire::DecodeMessage(good.substr(0, cut))) << cut;
  EXPECT_FALSE(wire::DecodeMessage(good + "x"));

  std::string bad_tag = wire::EncodeMessage(*ProcessMessage::Create("n"));
  bad_tag.back() = 1;  // one entry ...
  bad_tag += '\x09';   // ... with an unknown tag
  EXPECT_FALSE(wire::DecodeMessage(bad_tag));

  // A count far beyond the bytes, and lists nested beyond the limit.
  std::string huge("\x01\0\0\0n\xff\xff\xff\x7f", 9);
  // The name is one byte long and the count reads 2147483647, lowest byte first, with nothing
  // after it.
  EXPECT_FALSE(wire::DecodeMessage(huge));
  std::string deep("\x01\0\0\0n\x01\0\0\0", 9);
  // Each round adds the head of a list with one entry, which is the next list.
  for (int i = 0; i < wire::kMaxDepth + 2; ++i) deep += std::string("\x07\x01\0\0\0", 5);
  EXPECT_FALSE(wire::DecodeMessage(deep));
}

}  // namespace
}  // namespace embed
