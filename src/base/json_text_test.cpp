/*
 * Checks the direct JSON text reader and writer against the general decoder and marshaller, using
 * one record type that mixes strings, integers, a bool, lists, optionals and a map. The reading
 * tests put each text through two helpers: one asks whether the direct reader manages alone, the
 * other compares DecodeJsonText with ParseJsonAs. A text the reader gives up on is therefore not
 * necessarily a failed decode, as the two entry points must agree on it either way. The later
 * tests compare written text with Marshal, send a record out and back, and take list elements one
 * at a time through a sink.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

#include "base/json_fields.h"

namespace vq {
namespace {

struct Inner {
  std::string Name;
  int64_t N = 0;
  bool operator==(const Inner&) const = default;
};

struct Rec {
  std::string S;
  int64_t I = 0;
  bool B = false;
  std::vector<Inner> L;
  std::optional<Inner> O;
  std::map<std::string, std::string> M;
  std::vector<std::string> V;
  std::string E;
  std::optional<int64_t> Limit;
  bool operator==(const Rec&) const = default;
};

// The flag decides what an empty field becomes, as the last expectation of WritesWhatMarshalWrites
// spells out: `l` with kEmptyAsArray gives [], `v` without a flag gives null, and the kOmitEmpty
// fields `m`, `e` and `limit` leave no key at all.
VQ_JSON_TEXT_FIELDS(Inner, Field("name", &Inner::Name), Field("n", &Inner::N))
VQ_JSON_TEXT_FIELDS(Rec, Field("s", &Rec::S), Field("i", &Rec::I), Field("b", &Rec::B),
                    Field("l", &Rec::L, kEmptyAsArray), Field("o", &Rec::O), Field("m", &Rec::M, kOmitEmpty),
                    Field("v", &Rec::V), Field("e", &Rec::E, kOmitEmpty),
                    Field("limit", &Rec::Limit, kOmitEmpty))

// Whether the text reader takes `text` on its own, without the general decoder.
bool ReadsDirectly(std::string_view text) {
  Rec out;
  JsonTextReader reader(text);
  return reader.Value(out) && reader.AtEnd();
}

// DecodeJsonText must say exactly what the general decoder says: the same record, or the same
// error.
void ExpectSameAsDocument(std::string_view text) {
  auto direct = DecodeJsonText<Rec>(text);
  auto general = ParseJsonAs<Rec>(text);
  // ASSERT leaves the helper when the outcomes differ, so below this line both results hold a
  // value or both hold an error, and reading either one is allowed.
  ASSERT_EQ(direct.ok(), general.ok()) << text;
  if (general.ok()) {
    EXPECT_TRUE(*direct == *general) << text << "\n  direct:  " << EncodeJsonText(*direct)
                                     << "\n  general: " << EncodeJsonText(*general);
  } else {
    EXPECT_EQ(direct.error().message(), general.error().message()) << text;
  }
}

TEST(JsonTextTest, ReadsPlainBodiesDirectlyAndAgreesWithTheDocument) {
  const std::string_view cases[] = {
      R"({"s":"x","i":-5,"b":true,"l":[{"name":"a","n":1},{"n":2}],"o":null,"m":{"k":"v"},"v":["a","b"]})",
      " \n\t{ \"s\" : \"x\" ,\r\n \"l\" : [ ] , \"v\" : [ \"a\" ] } \n",
      R"({"s":"q\"b\\s\/b\bf\fn\nr\rt\tu\u00e9\ud83d\ude00\u0000end"})",
      "{\"s\":\"raw \xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80\"}",
      R"({"x":{"y":[1,-2.5e3,0.5E+2,{"z":null,"Z":true,"z":false}],"w":"\u00ff"},"s":"k","S2":1})",
      R"({"s":null,"i":null,"b":null,"l":null,"o":null,"m":null,"v":null,"limit":null})",
      "null",
      R"({"i":9223372036854775807})",
      R"({"i":-9223372036854775808})",
      R"({"i":-0,"b":false,"limit":0})",
      R"({"\u0073":"escaped key","o":{"name":"n"}})",
      R"({"m":{"a":null,"b":"\n"}})",
      R"({})",
  };
  for (std::string_view text : cases) {
    EXPECT_TRUE(ReadsDirectly(text)) << text;
    ExpectSameAsDocument(text);
  }
}

// Giving up covers well-formed and broken texts alike: a repeated key is valid JSON syntax, while
// 01 is not a JSON number. 9223372036854775808 is one past the largest int64_t, the neighbour of
// the value the test above expects to be read directly.
TEST(JsonTextTest, GivesUpWhereTheDocumentDecidesAndAgreesWithIt) {
  const std::string_view cases[] = {
      R"({"S":"case variant of a field"})",
      R"({"s":"a","s":"b"})",
      R"({"l":[{"name":"a","NAME":"b"}]})",
      R"({"m":{"k":"1","k":"2"}})",
      R"({"i":1.5})",
      R"({"i":1e3})",
      R"({"i":9223372036854775808})",
      R"({"i":-9223372036854775809})",
      R"({"i":"1"})",
      R"({"s":1})",
      R"({"b":"true"})",
      R"({"l":{}})",
      R"({"o":[]})",
      "{\"s\":\"\xff\"}",
      "{\"s\":\"a\x01\"}",
      R"({"s":"\ud800"})",
      R"({"s":"\udc00x"})",
      R"({"s":"\x"})",
      R"({"i":01})",
      R"({"s":"x",})",
      R"({"s":"x"} x)",
      R"([1])",
      R"("text")",
      "",
      R"({"s":"x")",
      R"({"x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
  };
  for (std::string_view text : cases) {
    EXPECT_FALSE(ReadsDirectly(text)) << text;
    ExpectSameAsDocument(text);
  }
}

TEST(JsonTextTest, WritesWhatMarshalWrites) {
  Rec full;
  // The NUL is appended as a string of its own, because a std::string built from a literal ends at
  // the first NUL.
  full.S =
      std::string("ctl \x01\x1f\x7f \"q\" \\ / \b\f\n\r\t \xc3\xa9 \xf0\x9f\x98\x80 ") + std::string(1, '\0');
  full.I = std::numeric_limits<int64_t>::min();
  full.B = true;
  full.L = {{"a", 1}, {"", 0}};
  full.O = Inner{"o", -1};
  // std::map iterates in key order, so "a" comes before "z" whatever the order here.
  full.M = {{"z", "1"}, {"a", ""}};
  full.V = {"", "x"};
  full.E = "e";
  full.Limit = 0;  // an optional holding 0 is still written
  Rec invalid;
  invalid.S = "ab\n\xff\xfe tail";  // not UTF-8: replacement characters as the document writes them
  // A lead byte with nothing after it, a good string between two bad ones, and a surrogate encoded
  // as three bytes.
  invalid.V = {"\xc3", "ok", "\xed\xa0\x80"};
  for (const Rec& r : {Rec{}, full, invalid}) {
    EXPECT_EQ(EncodeJsonText(r), Marshal(Json(r)));
  }
  EXPECT_EQ(EncodeJsonText(Rec{}), R"({"s":"","i":0,"b":false,"l":[],"o":null,"v":null})");
}

TEST(JsonTextTest, WriterAndReaderRoundTrip) {
  Rec r;
  r.S = "Campaign/Session 001/Scene \xc3\xa9.md";
  // Above 2^53, so a detour through a double would lose the last digits and fail the comparison.
  r.I = 1700000000123456789;
  r.L = {{"x", 3}};
  r.M = {{"a/b.md", "h"}};
  r.V = {"one"};
  r.Limit = 7;
  std::string text = EncodeJsonText(r);
  ASSERT_TRUE(ReadsDirectly(text)) << text;
  auto back = DecodeJsonText<Rec>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(*back == r) << text;
}

TEST(JsonTextTest, StreamedListElementsGoToTheSinkAndTheRestIsReadAsUsual) {
  const std::string_view text = R"({"s":"x","l":[{"name":"a","n":1},null,{"n":3,"name":"c"}],"o":{"name":"o"}})";
  std::vector<Inner> seen;
  std::function<bool(Inner&)> sink = [&](Inner& item) {
    seen.push_back(item);
    return true;
  };
  JsonTextReader reader(text);
  reader.StreamElements(&sink);
  Rec out;
  ASSERT_TRUE(reader.Value(out) && reader.AtEnd());
  // The null element still reaches the sink, as a default record, and the third shows that key
  // order within an element does not matter.
  EXPECT_EQ(seen, (std::vector<Inner>{{"a", 1}, {}, {"c", 3}}));  // each element from a fresh record
  EXPECT_TRUE(out.L.empty());
  EXPECT_EQ(out.S, "x");
  EXPECT_EQ(out.O, (Inner{"o", 0}));  // a record that is no list element is read as usual

  // A sink that refuses gives the reading up.
  std::function<bool(Inner&)> refuse = [](Inner&) { return false; };
  JsonTextReader again(text);
  again.StreamElements(&refuse);
  EXPECT_FALSE(again.Value(out));
}

}  // namespace
}  // namespace vq
