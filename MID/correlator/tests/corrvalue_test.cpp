// Correlation values, key sets, parameter sets and IE references: what the engine's hashed and
// ordered maps rely on, including values that hold NUL bytes, NaN and doubles past 64 bits.
#include "values/corrvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "dissector/decres.h"
#include "values/corrkeyindex.h"
#include "values/corrkeyset.h"
#include "values/corrparaset.h"
#include "values/ieref.h"
#include "values/payloadbits.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps one item as a whole value. Hashing and comparing look at the first item only, so a value
// made here tests exactly the item passed in.
CCorrValue Of(_SCorrValueItem item) {
  CCorrValue v;
  v.Append(std::move(item));
  return v;
}
CCorrValue Number(uint32_t n) { return Of(_SCorrValueItem::Number(n)); }
CCorrValue Double(double d) { return Of(_SCorrValueItem::Double(d)); }
// Inside _SCorrValueItem, Bytes is the function that makes a byte item; the parameter type is this
// file's vector alias.
CCorrValue String(const Bytes& b) { return Of(_SCorrValueItem::Bytes(b)); }
// Takes the first bits of the payload, counted from its top bit.
CCorrValue Bits(const Bytes& payload, uint32_t bits) { return Of(_SCorrValueItem::Bits(payload, 0, bits)); }

TEST(CorrValueHash, ByTypeOfTheFirstItem) {
  struct Case {
    const char* what;
    CCorrValue value;
    uint32_t hash;
  };
  // Doubles are truncated to a signed 64-bit integer and reduced by 0xFFFFFFFF, keeping the sign.
  // As 2^32 leaves 1, INT64_MAX leaves 2^31 - 1 = 0x7FFFFFFF and INT64_MIN leaves -2^31, stored as
  // 0x80000000. The clamping has to come first, because converting NaN or a value out of range to
  // an integer is undefined in C++.
  const Case cases[] = {
      {"a number is its own hash", Number(7), 7},
      {"2^32 leaves 1 by 0xFFFFFFFF", Double(4294967296.0), 1},
      {"-1.0 leaves -1", Double(-1.0), 0xFFFFFFFF},
      {"a fraction is truncated", Double(5.9), 5},
      {"NaN is clamped to 0", Double(std::nan("")), 0},
      {"+inf is clamped to INT64_MAX", Double(std::numeric_limits<double>::infinity()),
       uint32_t(INT64_MAX % 0xFFFFFFFF)},
      {"1e300 is clamped to INT64_MAX", Double(1e300), uint32_t(INT64_MAX % 0xFFFFFFFF)},
      {"-1e300 is clamped to INT64_MIN", Double(-1e300), uint32_t(uint64_t(INT64_MIN % int64_t(0xFFFFFFFF)))},
      {"bytes: h * 5 + byte", String({97, 98}), 97 * 5 + 98},
      {"bytes are taken signed", String({0xFF}), 0xFFFFFFFF},
      {"bytes past a NUL count", String({97, 0, 98}), (97 * 5 + 0) * 5 + 98},
      {"12 bits hash over 2 bytes, h * 10 + byte", Bits({0xAB, 0xC0}, 12), 0xAB * 10 + 0xC0},
      {"16 bits hash over 3 bytes (length / 8 + 1)", Bits({0x01, 0x02}, 16), (1 * 10 + 2) * 10 + 0},
      {"an empty value", CCorrValue(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.Hash(), c.hash) << c.what;
}

// Hashed maps need equal values to have equal hashes, or a lookup would search the wrong bucket.
TEST(CorrValueEquality, EqualValuesHashEqually) {
  struct Case {
    const char* what;
    CCorrValue a, b;
    bool equal;
  };
  // In the pair of 12 equal bits the payloads differ in their low four bits, CF against C0. The
  // hash runs over both bytes, so those unused bits must be cleared when the item is made, or
  // equal values would hash apart.
  const Case cases[] = {
      {"numbers 7 and 7", Number(7), Number(7), true},
      {"numbers 7 and 8", Number(7), Number(8), false},
      {"doubles 0.0 and -0.0", Double(0.0), Double(-0.0), true},
      {"NaN is unequal to itself", Double(std::nan("")), Double(std::nan("")), false},
      {"strings ab and ab", String({97, 98}), String({97, 98}), true},
      {"strings ab and abc", String({97, 98}), String({97, 98, 99}), false},
      {"strings differing after a NUL", String({97, 0, 98}), String({97, 0, 99}), false},
      {"a string and the same with a NUL more", String({97}), String({97, 0}), false},
      {"bit strings with equal bits and lengths 12 and 13", Bits({0xAB, 0xC0}, 12), Bits({0xAB, 0xC0}, 13),
       false},
      {"bit strings of 12 equal bits", Bits({0xAB, 0xCF}, 12), Bits({0xAB, 0xC0}, 12), true},
      {"a string and a number with the same bytes", String({7, 0, 0, 0}), Number(7), false},
      {"a number and a double", Number(1), Double(1.0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    // Unequal values may share a hash: Number(1) and Double(1.0) both hash to 1 and are told apart
    // by type.
    if (c.equal) {
      EXPECT_EQ(c.a.Hash(), c.b.Hash()) << c.what;
    }
  }
}

TEST(CorrValueFromIe, OneItemPerChainNodeIndependentOfTheFrame) {
  // The chain is built from its last node to its first, since each node needs the address of the
  // next.
  Bytes payload = {0x12, 0x34, 0x56, 0x78, 'x', 'y'};
  _SIE_Value third{};
  third.kind = IE_KIND_BYTES;
  third.data = payload.data() + 4;
  // For a byte item, value is the length and data points at the bytes; the bit range is not used.
  third.value = 2;
  _SIE_Value second{};
  second.kind = IE_KIND_LONG;  // a bit string: bits 4 to 15
  second.begin_bit = 4;
  // end_bit is inclusive, so 4 to 15 is 15 - 4 + 1 = 12 bits.
  second.end_bit = 15;
  second.next = &third;
  _SIE_Value first{};
  first.kind = IE_KIND_NUMBER;
  first.value = 99;
  first.next = &second;

  const CCorrValue v = CCorrValue::FromIe(&first, payload);
  // Overwriting the frame after the value is built would show through in any item that still
  // pointed into it.
  payload.assign(payload.size(), 0);  // the value keeps copies
  ASSERT_EQ(v.Items().size(), 3u);
  EXPECT_EQ(v.Hash(), 99u) << "hashed by the first item";
  // Equal although one side has three items and the other has one, so the later items have to be
  // checked one by one.
  EXPECT_EQ(v, Number(99)) << "compared by the first item";
  EXPECT_EQ(v.Items()[1].type, CORR_VALUE_BITS);
  EXPECT_EQ(v.Items()[1].value, 12u);
  // 12 34 is 0001 0010 0011 0100 in bits. Dropping the first four leaves 0010 0011 0100, which is
  // 23 4 and a cleared half byte. The buffer holds 12 / 8 + 1 = 2 bytes.
  EXPECT_EQ(v.Items()[1].data, (Bytes{0x23, 0x40})) << "bits 4-15 of 12 34, from bit 0";
  EXPECT_EQ(v.Items()[2].type, CORR_VALUE_BYTES);
  EXPECT_EQ(v.Items()[2].data, (Bytes{'x', 'y', 0})) << "the bytes and a NUL";

  const CCorrValue copy = v;
  // Comparing copy with v would look at the first item only, so the count and the last item's
  // bytes are checked directly.
  EXPECT_EQ(copy.Items().size(), 3u);
  EXPECT_EQ(copy.Items()[2].data, v.Items()[2].data);
}

TEST(CorrValueFromIe, ABitRangeOutsideThePayloadReadsNothingBeyondIt) {
  const Bytes payload = {0xFF, 0xFF};
  _SIE_Value node{};
  node.kind = IE_KIND_COMPOSITE;
  struct Case {
    uint32_t begin, end, bits;
    Bytes data;
  };
  // The data is bits / 8 + 1 bytes long even for no bits, hence the single zero byte. For 8 to 23,
  // 16 bits are asked and 8 are held, giving FF and a zero. In 32 bits, 0xFFFFFFFF - 0 + 1 would
  // wrap to 0, so the length of that range needs wider arithmetic before it is cut to the 16 bits
  // held.
  const Case cases[] = {
      {8, 23, 8, {0xFF, 0}},                 // runs 8 bits past the end: kept to the 8 held
      {40, 47, 0, {0}},                      // starts past the end
      {0, 0xFFFFFFFF, 16, {0xFF, 0xFF, 0}},  // a range of 2^32 bits
      {5, 3, 0, {0}},                        // ends before it begins
  };
  for (const Case& c : cases) {
    node.begin_bit = c.begin;
    node.end_bit = c.end;
    const CCorrValue v = CCorrValue::FromIe(&node, payload);
    ASSERT_EQ(v.Items().size(), 1u);
    EXPECT_EQ(v.Items()[0].value, c.bits) << c.begin << "-" << c.end;
    EXPECT_EQ(v.Items()[0].data, c.data) << c.begin << "-" << c.end;
  }
  node.begin_bit = 0;
  node.end_bit = 7;
  EXPECT_EQ(CCorrValue::FromIe(&node, {}).Items()[0].value, 0u) << "no payload: no bits";
}

TEST(PayloadBits, WholeBytesAndBitRangesCopyAsBitByBit) {
  const Bytes payload = {0xA5, 0x3C, 0xF0, 0x0F, 0x81};
  // The slow reference copy: bit 0 is the top bit of byte 0 on both sides, and it stops at the
  // count, at the payload's end or at the end of the buffer, whichever comes first.
  auto bitByBit = [&](size_t dstBytes, uint64_t begin, uint64_t count) {
    Bytes out(dstBytes, 0);
    for (uint64_t i = 0; i < count && begin + i < payload.size() * 8 && i < dstBytes * 8; ++i)
      if (payload[(begin + i) / 8] >> (7 - (begin + i) % 8) & 1) out[i / 8] |= uint8_t(0x80 >> i % 8);
    return out;
  };
  struct Case {
    size_t dstBytes;
    uint64_t begin, count;
  };
  // The payload has 40 bits. From bit 24 only 16 remain of the 32 asked, so the last two bytes of
  // that buffer must stay zero; from bit 16 into two bytes, the buffer is what ends the copy.
  const Case cases[] = {
      {4, 8, 32},   // whole bytes from a byte boundary
      {8, 0, 40},   // the whole payload into a larger buffer
      {2, 16, 32},  // more bytes than the buffer holds
      {4, 24, 32},  // runs past the payload's end
      {2, 8, 12},   // a byte boundary, not whole bytes
      {2, 3, 16},   // off a byte boundary
      {1, 40, 8},   // starts at the payload's end
  };
  for (const Case& c : cases) {
    Bytes out(c.dstBytes, 0);
    CopyPayloadBits(out, payload, c.begin, c.count);
    // The whole buffer is compared, so writing a bit too many fails as surely as writing one too
    // few.
    EXPECT_EQ(out, bitByBit(c.dstBytes, c.begin, c.count)) << c.begin << "+" << c.count;
  }
}

TEST(CorrKeySet, HashIsTheWrappingSumStoredWhenComputed) {
  CCorrKeySet key;
  key.Insert("b", Double(-1.0));  // 0xFFFFFFFF
  key.Insert("a", Number(1));
  // Hash only returns the stored number. A key that goes into a map hashed by it needs ComputeHash
  // after its last Insert.
  EXPECT_EQ(key.Hash(), 0u) << "inserting does not hash";
  EXPECT_EQ(key.ComputeHash(), 0u) << "0xFFFFFFFF + 1 wraps to 0";
  key.Insert("c", Number(5));
  // Still the hash of the first two values: an Insert leaves the stored one out of date until it
  // is computed again, here to 0 + 5.
  EXPECT_EQ(key.Hash(), 0u);
  EXPECT_EQ(key.ComputeHash(), 5u);

  CCorrKeySet copy = key;
  // A copy carries the stored hash along, so it need not be computed again.
  EXPECT_EQ(copy.Hash(), 5u);
  EXPECT_EQ(copy, key);
  copy.Free();
  EXPECT_TRUE(copy.Values().empty());
}

TEST(CorrKeySet, EqualByValuesInNameOrderNotByNames) {
  // The hash is computed here because the map's hasher uses the stored one.
  auto set = [](std::initializer_list<std::pair<const char*, uint32_t>> values) {
    CCorrKeySet k;
    for (auto [name, n] : values) k.Insert(name, Number(n));
    k.ComputeHash();
    return k;
  };
  EXPECT_EQ(set({{"a", 1}, {"b", 2}}), set({{"x", 1}, {"y", 2}})) << "names are not compared";
  // Both sets sum to 3 and so have the same hash; only comparing the values in order keeps them
  // apart.
  EXPECT_FALSE(set({{"a", 1}, {"b", 2}}) == set({{"a", 2}, {"b", 1}})) << "values pair up in name order";
  EXPECT_FALSE(set({{"a", 1}}) == set({{"a", 1}, {"b", 2}})) << "sizes differ";

  std::unordered_map<CCorrKeySet, int, CCorrKeySetHash> index;
  index.emplace(set({{"caller", 10}, {"callee", 20}}), 1);
  auto found = index.find(set({{"caller", 10}, {"callee", 20}}));
  ASSERT_NE(found, index.end());
  EXPECT_EQ(found->second, 1);
  // Caller and callee swapped still sum to 30, so this key has the hash of the stored one and only
  // equality turns it away.
  EXPECT_EQ(index.count(set({{"caller", 20}, {"callee", 10}})), 0u);
}

TEST(CorrKeySet, LayoutsCompareAsTheValuesDo) {
  // With laidOut false the key keeps only its values, so comparing it has to work without a
  // layout.
  auto key = [](std::initializer_list<std::pair<const char*, CCorrValue>> values, bool laidOut = true) {
    CCorrKeySet k;
    for (const auto& [name, v] : values) k.Insert(name, v);
    if (laidOut) k.ComputeBucketHash();
    return k;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    CCorrKeySet a, b;
    bool equal;
  };
  // Comparing layouts as plain bytes would go wrong for doubles, where -0 and 0 differ in bits but
  // are equal, and a NaN has the same bits as itself but is not. The layout must also mark where
  // each value ends, since xy with z and x with yz join to the same bytes.
  const Case cases[] = {
      {"-0 equals 0", key({{"d", Double(-0.0)}}), key({{"d", Double(0.0)}}), true},
      {"NaN equals nothing, not even itself", key({{"d", Double(nan)}}), key({{"d", Double(nan)}}), false},
      {"bytes with NUL bytes", key({{"s", String({'a', 0, 'b'})}}), key({{"s", String({'a', 0, 'b'})}}),
       true},
      {"a NUL byte more", key({{"s", String({'a', 0})}}), key({{"s", String({'a'})}}), false},
      {"number against bytes", key({{"v", Number(0x61)}}), key({{"v", String({'a'})}}), false},
      {"values split differently", key({{"a", String({'x', 'y'})}, {"b", String({'z'})}}),
       key({{"a", String({'x'})}, {"b", String({'y', 'z'})}}), false},
      {"bit strings of other lengths", key({{"b", Bits({0xF0}, 4)}}), key({{"b", Bits({0xF0}, 5)}}), false},
      {"one laid out, one not", key({{"n", Number(4)}}), key({{"n", Number(4)}}, false), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    // Checked both ways round, because in the last case only one side has a layout.
    EXPECT_EQ(c.b == c.a, c.equal) << c.what;
    // A bucket hash exists only for a key that is laid out, so the mixed pair is compared but not
    // hashed.
    if (c.equal && c.a.IsLaidOut() && c.b.IsLaidOut()) {
      EXPECT_EQ(c.a.BucketHash(), c.b.BucketHash()) << c.what;
    }
  }
}

// A lookup key laid out straight from IE values must be the key made of their values: same
// layout, bucket hash and NaN flag, for every kind of value and range.
TEST(CorrKeySet, LayoutOfIeValuesIsThatOfTheirValues) {
  const Bytes payload = {0x12, 0x34, 'a', 0, 'b', 0xF0};
  // Fields not passed stay zero or null, so each case sets just what its kind reads.
  auto ie = [](int32_t kind, uint32_t value, uint32_t begin = 0, uint32_t end = 0,
               const uint8_t* data = nullptr) {
    _SIE_Value v{};
    v.kind = kind;
    v.value = value;
    v.begin_bit = begin;
    v.end_bit = end;
    v.data = data;
    return v;
  };
  const _SIE_Value cases[] = {
      ie(IE_KIND_NUMBER, 0x1234),
      ie(2, 1),  // a double: its low word
      ie(2, 0),
      ie(IE_KIND_BYTES, 3, 0, 0, payload.data() + 2),  // with a NUL byte
      ie(IE_KIND_BYTES, 3),                            // no data: empty
      ie(IE_KIND_LONG, 0, 4, 15),                      // bits off a byte boundary
      ie(IE_KIND_LONG, 0, 16, 31),                     // whole bytes
      ie(IE_KIND_COMPOSITE, 0, 40, 63),                // past the payload's end
      ie(IE_KIND_NAME, 0, 60, 50),                     // ends before it begins
  };
  // Each kind is paired with each, itself included, and in both places, which shows whether one
  // value's layout depends on what stands before or after it.
  for (const _SIE_Value& a : cases)
    for (const _SIE_Value& b : cases) {
      CCorrKeySet made;
      made.Insert("a", CCorrValue::FromIe(&a, payload));
      made.Insert("b", CCorrValue::FromIe(&b, payload));
      // ComputeHash also lays the key out, so Layout and BucketHash can be read below.
      made.ComputeHash();
      CCorrKeySet laid;
      // The layout holds no names, so the IEs have to be passed in the name order of the key they
      // stand for: a, then b.
      const _SIE_Value* firsts[] = {&a, &b};
      laid.LayOutIes(firsts, payload);
      const std::string what = std::to_string(a.kind) + "/" + std::to_string(b.kind);
      EXPECT_EQ(laid.Layout(), made.Layout()) << what;
      EXPECT_EQ(laid.BucketHash(), made.BucketHash()) << what;
      EXPECT_EQ(laid.MatchesNothing(), made.MatchesNothing()) << what;
      // A key holding a NaN equals nothing, so even identical layouts must compare unequal then.
      EXPECT_EQ(laid == made, !made.MatchesNothing()) << what;
    }
}

// The open-addressing index against the node-based map it replaces, over random inserts,
// lookups and removals of keys that share slots in a small table.
TEST(CorrKeyIndex, AgreesWithAHashedMap) {
  // The fixed seed makes each run take the same steps, so a step number in a failure can be
  // reached again.
  std::mt19937 random(7);
  // Distinct n give distinct keys: multiples of 3 become numbers, the others four bytes with a NUL
  // inside. For example 298 is 0x012A and gives 2A 00 01 40.
  auto key = [&](uint32_t n) {
    CCorrKeySet k;
    if (n % 3 == 0)
      k.Insert("id", Number(n));
    else
      k.Insert("id", String({uint8_t(n), 0, uint8_t(n >> 8), '@'}));
    if (n % 2) k.ComputeHash();  // the others are laid out by the index on a copy
    return k;
  };
  // Made-up addresses that only serve as identities and must not be followed. The + 1 keeps them
  // from being null, which Find returns for a missing key.
  auto call = [](uint32_t n) { return reinterpret_cast<CCall*>(uintptr_t(n + 1) * 16); };
  CCorrKeyIndex index;
  std::unordered_map<CCorrKeySet, CCall*, CCorrKeySetHash> plain;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t n = random() % 300;
    CCorrKeySet k = key(n);
    k.ComputeHash();  // the plain map buckets by the stored hash
    // Two of the four draws insert and one erases, so the index fills up while entries keep being
    // removed from it.
    switch (random() % 4) {
      case 0:
      case 1: {
        CCall* c = call(uint32_t(random() % 5));
        // As with emplace, inserting a key that is already there returns false and keeps the
        // earlier call.
        EXPECT_EQ(index.Insert(key(n), c), plain.emplace(k, c).second) << step;
        break;
      }
      case 2: {
        auto it = plain.find(k);
        // Null removes the entry whatever call it holds; otherwise it goes only if it holds this
        // very call. With five calls in use, both outcomes come up.
        const CCall* onlyFor = random() % 2 ? call(uint32_t(random() % 5)) : nullptr;
        const bool removed = it != plain.end() && (onlyFor == nullptr || it->second == onlyFor);
        if (removed) plain.erase(it);
        EXPECT_EQ(index.Erase(key(n), onlyFor), removed) << step;
        break;
      }
      default: {
        auto it = plain.find(k);
        EXPECT_EQ(index.Find(key(n)), it == plain.end() ? nullptr : it->second) << step;
      }
    }
    // ASSERT stops at the first step where the sizes part, before later steps pile up failures
    // that follow from it.
    ASSERT_EQ(index.Size(), plain.size()) << step;
  }
  // Asks for all 300 keys at the end, so an entry lost or left behind by the removals is found
  // even if no random step looked it up.
  for (uint32_t n = 0; n < 300; ++n) {
    CCorrKeySet k = key(n);
    k.ComputeHash();
    auto it = plain.find(k);
    EXPECT_EQ(index.Find(key(n)), it == plain.end() ? nullptr : it->second) << n;
  }
}

TEST(IeRef, OrderEqualityAndHash) {
  // The first number decides and the second only breaks ties, so 1,9 comes before 2,0.
  EXPECT_LT((_SIeRef{1, 9}), (_SIeRef{2, 0}));
  EXPECT_LT((_SIeRef{1, 2}), (_SIeRef{1, 3}));
  EXPECT_LT((_SIeRef{1, 2}), (_SIeRef{0xFFFFFFFF, 0})) << "unsigned";
  EXPECT_FALSE((_SIeRef{1, 2}) < (_SIeRef{1, 2}));
  EXPECT_EQ((_SIeRef{1, 2}), (_SIeRef{1, 2}));
  // This is 1 << 24 together with 2 << 8.
  EXPECT_EQ(IeRefHash{}(_SIeRef{1, 2}), 0x01000200u);
  // Different references can therefore share a hash, and a map has to rely on equality to tell
  // them apart.
  EXPECT_EQ(IeRefHash{}(_SIeRef{0, 0x01000000}), 0u) << "the shift drops the IE id's top byte";
}

TEST(CorrParaSet, OneParameterPerIeEqualByIeReferences) {
  auto para = [](uint32_t protocol, uint32_t ie, const char* name) {
    _SCorrParaDef p;
    p.protocolId = protocol;
    p.ieId = ie;
    p.name = name;
    return p;
  };
  CCorrParaSet a("A");
  EXPECT_TRUE(a.Insert(para(3, 5, "callee")));
  EXPECT_TRUE(a.Insert(para(1, 7, "caller")));
  // The pair of protocol id and IE id is the key; the different name does not make it another
  // parameter, and the first one stays.
  EXPECT_FALSE(a.Insert(para(1, 7, "again"))) << "one parameter per IE reference";
  ASSERT_EQ(a.Size(), 2u);
  EXPECT_EQ(a.Params().begin()->second.name, "caller") << "walked in IE-reference order";

  CCorrParaSet b("B");
  // Inserted in the opposite order to a, which must not matter because the set orders by IE
  // reference.
  b.Insert(para(1, 7, "x"));
  b.Insert(para(3, 5, "y"));
  EXPECT_EQ(a, b) << "set and parameter names are not compared";
  CCorrParaSet c = b;
  c.Insert(para(4, 0, "z"));
  EXPECT_FALSE(a == c);
  // Same size as a and differs only in one IE id, 6 against 5, so comparing sizes alone would not
  // be enough.
  CCorrParaSet d("D");
  d.Insert(para(1, 7, "x"));
  d.Insert(para(3, 6, "y"));
  EXPECT_FALSE(a == d);
}

TEST(CorrParaInstance, BuildsTheValueOfItsParameter) {
  _SIE_Value value{};
  value.kind = IE_KIND_NUMBER;
  value.value = 42;
  _SCorrParaDef para;
  para.name = "key";
  para.value = &value;
  const CCorrParaInstance instance(para);
  // Changing the IE value after construction shows that the instance built its own copy and does
  // not read through the pointer later.
  value.value = 0;
  EXPECT_EQ(instance.Value(), Number(42));
  EXPECT_EQ(instance.Para().name, "key");
}

}  // namespace
