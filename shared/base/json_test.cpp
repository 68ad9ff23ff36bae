#include "shared/base/json.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace vantu::json {
namespace {

std::string parse_error(std::string_view text) {
  auto node = parse_node(text);
  return node ? "ok" : node.error().text(text);
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonSyntax, ErrorTextsAndPositions) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nux", "expected ident at line 1 column 3"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1x", "trailing characters at line 1 column 2"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
      {"1e99999999999", "number out of range at line 1 column 12"},  // the exponent leaves 32 bits
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\uzzzz")", "invalid escape at line 1 column 7"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},  // an encoded surrogate
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"{\r\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
      {fmt::format("[{}]", nested(127)), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;

  EXPECT_EQ(parse_error(nested(127)), "ok");
  EXPECT_EQ(parse_error(fmt::format("[{},{}]", nested(126), nested(126))), "ok");  // depth is given back
  EXPECT_EQ(parse_error(std::string(64, '[') + "{\"a\":" + nested(62) + "}" + std::string(64, ']')), "ok");
  EXPECT_EQ(parse_error(std::string(64, '[') + "{\"a\":" + nested(63) + "}" + std::string(64, ']')),
            "recursion limit exceeded at line 1 column 132");
}

TEST(JsonSyntax, AcceptsWhatIsWellFormed) {
  auto node = parse_node(" \t\r\n{\"s\":\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\\u0000\","
                         " \"e\":[], \"o\":{}} \n");
  ASSERT_TRUE(node) << node.error().message;
  EXPECT_EQ(node->find("s")->as_string(), std::string("a\"\\/\b\f\n\r\t\u00e9\U0001F600") + '\0');
  EXPECT_TRUE(node->find("e")->is_array());
  EXPECT_TRUE(node->find("o")->is_object());
  EXPECT_EQ(node->find("missing"), nullptr);

  auto raw = parse_node("\"añ漢😀\x7f\"");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->as_string(), "añ漢😀\x7f");
}

// The lenient reading takes what JSON's grammar allows and a strict reading
// refuses; whatever the grammar refuses stays refused.
TEST(JsonSyntax, LenientReading) {
  const ParseOptions lenient = ParseOptions::lenient();
  struct Case {
    std::string text;
    std::string read;  // the string read, U+FFFD written as "?"
  };
  const Case strings[] = {
      {R"("lone \ud800 surrogate")", "lone ? surrogate"},
      {R"("\udc00")", "?"},
      {R"("\ud800")", "?"},
      {R"("\ud800\n")", "?\n"},
      {R"("\ud800\u0041")", "?A"},
      {R"("\udc00\ud800")", "??"},
      {R"("\ud800\ud83d\ude00x")", "?\U0001F600x"},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\ud800\\")", "?\\"},
  };
  for (const auto& c : strings) {
    auto node = parse_node(c.text, lenient);
    ASSERT_TRUE(node) << c.text << ": " << node.error().message;
    std::string read = node->as_string();
    for (std::size_t at; (at = read.find("\uFFFD")) != std::string::npos;) read.replace(at, 3, 1, '?');
    EXPECT_EQ(read, c.read) << c.text;
    if (c.read.find('?') != std::string::npos) {
      EXPECT_FALSE(parse_node(c.text)) << "strict: " << c.text;
    }
  }
  for (std::string_view text : {"1e400", "-1e400", "1e99999999999", "123456789e999"}) {
    auto node = parse_node(text, lenient);
    ASSERT_TRUE(node) << text;
    EXPECT_TRUE(std::isinf(node->as_float())) << text;
    EXPECT_EQ(std::signbit(node->as_float()), text.front() == '-') << text;
    EXPECT_FALSE(parse_node(text));
  }
  for (std::string_view text : {R"("\ud800\uzzzz")", R"("\ud800\u12")", R"("\x")", "1e", "[1,]", "\"\xff\""}) {
    EXPECT_FALSE(parse_node(text, lenient)) << text;
  }
}

TEST(JsonNumbers, Classification) {
  using K = Node::Kind;
  struct Case {
    std::string_view text;
    K kind;
  };
  const Case cases[] = {
      {"0", K::Int},
      {"9223372036854775807", K::Int},
      {"9223372036854775808", K::UInt},
      {"18446744073709551615", K::UInt},
      {"18446744073709551616", K::Float},
      {"-9223372036854775808", K::Int},
      {"-9223372036854775809", K::Float},
      {"-0", K::Int},
      {"-0.0", K::Float},
      {"-0e0", K::Float},
      {"1.0", K::Float},
      {"3e1", K::Float},
      {"1E-2", K::Float},
      {"1e+2", K::Float},
  };
  for (const auto& c : cases) {
    auto node = parse_node(c.text);
    ASSERT_TRUE(node) << c.text;
    EXPECT_EQ(node->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse_node("9223372036854775808")->as_uint(), 9223372036854775808ull);
  EXPECT_EQ(parse_node("-9223372036854775808")->as_int(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_node("-9223372036854775809")->as_float(), -9223372036854775808.0);
  EXPECT_EQ(parse_node("18446744073709551616")->as_float(), 18446744073709551616.0);
  EXPECT_EQ(parse_node("-0")->as_int(), 0);
  EXPECT_TRUE(std::signbit(parse_node("-0.0")->as_float()));
  EXPECT_EQ(parse_node("0.1")->as_float(), 0.1);
  EXPECT_EQ(parse_node("1.7976931348623157e308")->as_float(), std::numeric_limits<double>::max());
  EXPECT_EQ(parse_node("1e-400")->as_float(), 0.0);
  EXPECT_TRUE(std::signbit(parse_node("-1e-400")->as_float()));
  EXPECT_EQ(parse_node("0e99999999999")->as_float(), 0.0);
  EXPECT_EQ(parse_node("1e-99999999999")->as_float(), 0.0);
}

TEST(JsonNodes, OffsetsAndRepeatedMembers) {
  auto array = parse_node(R"([1, "ab" ,{}] )");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->end(), 13u);
  EXPECT_EQ(array->elements()[0].end(), 2u);
  EXPECT_EQ(array->elements()[1].end(), 8u);
  EXPECT_EQ(array->elements()[2].end(), 12u);

  auto object = parse_node(R"({"a":1, "b" : 2,"a":3})");
  ASSERT_TRUE(object);
  ASSERT_EQ(object->members().size(), 3u);
  EXPECT_EQ(object->key_ends(), (std::vector<std::size_t>{4, 12, 19}));
  EXPECT_EQ(object->find("a")->as_int(), 3);

  auto prefix = parse_prefix(R"({"a":1} tail)");
  ASSERT_TRUE(prefix);
  EXPECT_EQ(prefix->second, 7u);
  EXPECT_TRUE(prefix->first.is_object());
}

TEST(JsonValues, ParseKeepsTheLastValueInTheFirstPlace) {
  EXPECT_EQ(dump(*parse(R"({"a":1,"b":2,"a":{"c":3}})")), R"({"a":{"c":3},"b":2})");
  // Large objects take another path to find repeated names.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += fmt::format("\"k{}\":{},", i, i);
  text += "\"k3\":\"again\"}";
  auto value = parse(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->size(), 40u);
  EXPECT_EQ((*value)["k3"], "again");
  EXPECT_EQ(value->begin().key(), "k0");
  EXPECT_EQ(parse("[] x").error().text("[] x"), "trailing characters at line 1 column 4");
}

TEST(JsonValues, DumpRoundTrip) {
  const std::string text =
      R"({"b":[1,-2,3.5,true,null,18446744073709551615,-9223372036854775808],"a":"é漢😀\"\n\u0001","e":{}})";
  auto value = parse(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(dump(*value), text);
  EXPECT_EQ(dump(*parse(R"(["\u00e9\ud83d\ude00"])")), "[\"é😀\"]");
  EXPECT_EQ(to_value(from_value(*value)), *value);
  EXPECT_EQ(to_value(*parse_node(text)), *value);

  Value bad = Value::array({"a\xff" "b", Value::object({{"k\xc3", 1}})});
  EXPECT_EQ(dump(bad), "[\"a\xEF\xBF\xBD" "b\",{\"k\xEF\xBF\xBD\":1}]");
}

TEST(JsonDescribe, NamesValuesAsInErrors) {
  struct Case {
    std::string_view text;
    std::string_view described;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"3e1", "floating point `30.0`"},
      {"0.1", "floating point `0.1`"},
      {"-2.5", "floating point `-2.5`"},
      {"-0", "integer `0`"},
      {"-0.0", "floating point `-0.0`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"1e-7", "floating point `0.0000001`"},
      {"123456.789", "floating point `123456.789`"},
      {R"("a\"b\\\n\t")", R"(string "a\"b\\\n\t")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(*parse_node(c.text)), c.described) << c.text;

  EXPECT_EQ(float_text(std::numeric_limits<double>::max()), fmt::format("17976931348623157{}.0", std::string(292, '0')));
  std::string tiny = float_text(5e-324);
  EXPECT_EQ(tiny.size(), 326u);
  EXPECT_EQ(tiny.substr(0, 4), "0.00");
  EXPECT_EQ(tiny.back(), '5');
}

template <class R>
std::string read_error(R reader, std::string_view text) {
  auto node = parse_node(text);
  if (!node) return "parse: " + node.error().message;
  auto value = reader(*node);
  return value ? "ok" : value.error().text(text);
}

TEST(JsonFieldReaders, ErrorTexts) {
  struct Case {
    std::function<std::string(std::string_view)> read;
    std::string_view text;
    std::string_view error;
  };
  using Read = std::function<std::string(std::string_view)>;
  auto as = [](auto reader) -> Read { return [reader](std::string_view text) { return read_error(reader, text); }; };
  const Read str = as(read_string), opt_str = as(read_opt_string), boolean = as(read_bool),
             opt_bool = as(read_opt_bool), i64 = as(read_i64), opt_i64 = as(read_opt_i64), u64 = as(read_u64),
             opt_u64 = as(read_opt_u64), list = as(read_string_list), opt_list = as(read_opt_string_list);
  const Case cases[] = {
      {str, R"("")", "ok"},
      {str, "null", "invalid type: null, expected a string at line 1 column 4"},
      {str, " 12 ", "invalid type: integer `12`, expected a string at line 1 column 3"},
      {str, "[1]", "invalid type: sequence, expected a string at line 1 column 3"},
      {str, "{}", "invalid type: map, expected a string at line 1 column 2"},
      {opt_str, "null", "ok"},
      {opt_str, "false", "invalid type: boolean `false`, expected a string at line 1 column 5"},
      {boolean, "true", "ok"},
      {boolean, "null", "invalid type: null, expected a boolean at line 1 column 4"},
      {boolean, R"("true")", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {opt_bool, "null", "ok"},
      {opt_bool, "0", "invalid type: integer `0`, expected a boolean at line 1 column 1"},
      {i64, "-9223372036854775808", "ok"},
      {i64, "-0", "ok"},
      {i64, "-0.0", "invalid type: floating point `-0.0`, expected i64 at line 1 column 4"},
      {i64, "null", "invalid type: null, expected i64 at line 1 column 4"},
      {i64, "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {i64, "30.0", "invalid type: floating point `30.0`, expected i64 at line 1 column 4"},
      {i64, "3e1", "invalid type: floating point `30.0`, expected i64 at line 1 column 3"},
      {i64, "18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected i64 at line 1 column 20"},
      {i64, R"("12")", "invalid type: string \"12\", expected i64 at line 1 column 4"},
      {opt_i64, "null", "ok"},
      {opt_i64, "1.5", "invalid type: floating point `1.5`, expected i64 at line 1 column 3"},
      {u64, "18446744073709551615", "ok"},
      {u64, "0", "ok"},
      {u64, "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {u64, "null", "invalid type: null, expected u64 at line 1 column 4"},
      {u64, "2.0", "invalid type: floating point `2.0`, expected u64 at line 1 column 3"},
      {opt_u64, "null", "ok"},
      {opt_u64, R"("1")", "invalid type: string \"1\", expected u64 at line 1 column 3"},
      {list, R"(["a",""])", "ok"},
      {list, "[]", "ok"},
      {list, "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {list, R"("a")", "invalid type: string \"a\", expected a sequence at line 1 column 3"},
      {list, "{}", "invalid type: map, expected a sequence at line 1 column 2"},
      {list, R"(["a", 1, "b"])", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {opt_list, "null", "ok"},
      {opt_list, "[null]", "invalid type: null, expected a string at line 1 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.error) << c.text;

  EXPECT_EQ(*read_i64(*parse_node("-42")), -42);
  EXPECT_EQ(*read_u64(*parse_node("18446744073709551615")), 18446744073709551615ull);
  EXPECT_EQ(*read_string_list(*parse_node(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*read_opt_string(*parse_node(R"("")")), std::optional<std::string>(""));
  EXPECT_EQ(*read_opt_bool(*parse_node("null")), std::nullopt);
}

struct Sample {
  std::string id;
  std::int64_t count = 0;
  std::optional<bool> flag;       // absent from an object: none; an array must hold it
  std::optional<std::string> note;  // may be left out of either form
};

const std::vector<Field<Sample>>& sample_fields() {
  static const std::vector<Field<Sample>> fields = {
      field("id", &Sample::id, read_string),
      field("count", &Sample::count, read_i64),
      field("flag", &Sample::flag, read_opt_bool, Presence::OptionalByName),
      field("note", &Sample::note, read_opt_string, Presence::Optional),
  };
  return fields;
}

constexpr RecordShape kSample{"struct Sample", "struct Sample with 4 elements"};

std::expected<Sample, std::string> read_sample(std::string_view text) {
  return read_record_text<Sample>(text, sample_fields(), kSample);
}

std::string sample_error(std::string_view text) {
  auto sample = read_sample(text);
  return sample ? "ok" : sample.error();
}

// The same record read straight from the text must come out alike on every
// case of the tables below.
std::string streamed_sample_error(std::string_view text) {
  Cursor cursor(text);
  auto sample = read_record_from<Sample>(cursor, sample_fields(), kSample);
  if (!sample) return sample.error().text(text);
  if (auto end = cursor.finish(); !end) return end.error().text(text);
  return "ok";
}

TEST(JsonRecords, ObjectForm) {
  auto sample = read_sample(R"({"note":"n","zzz":[1,{"q":null}],"zzz":2,"ID":5,"count":3,"id":"x"})");
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_EQ(sample->id, "x");
  EXPECT_EQ(sample->count, 3);
  EXPECT_EQ(sample->flag, std::nullopt);
  EXPECT_EQ(sample->note, "n");

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"id":"a","id":"b","count":1})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","count":1,"note":null,"note" :null})", "duplicate field `note` at line 1 column 39"},
      {R"({"count":1})", "missing field `id` at line 1 column 11"},
      {"{ }", "missing field `id` at line 1 column 3"},
      {R"({"id":"x"})", "missing field `count` at line 1 column 10"},
      {R"({"id":"x","count":"3"})", "invalid type: string \"3\", expected i64 at line 1 column 21"},
      {R"({"count":1.5,"count":2})", "invalid type: floating point `1.5`, expected i64 at line 1 column 12"},
      {R"({"id":null,"count":1})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"x","count":1,"flag":null,"flag":true})", "duplicate field `flag` at line 1 column 38"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {R"( "s" )", "invalid type: string \"s\", expected struct Sample at line 1 column 4"},
      {R"({"id":"x",})", "trailing comma at line 1 column 11"},
      {R"({"id":"x","count":1} x)", "trailing characters at line 1 column 22"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sample_error(c.text), c.error) << c.text;
    EXPECT_EQ(streamed_sample_error(c.text), c.error) << c.text;
  }

  // The record with a single field `a`.
  struct One {
    std::int64_t a = 0;
  };
  const std::vector<Field<One>> one = {field("a", &One::a, read_i64)};
  auto twice = read_record_text<One>(R"({"a":1,"a":2})", one, {"struct One", "struct One with 1 element"});
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().starts_with("duplicate field `a`")) << twice.error();
  auto long_array = read_record_text<One>("[1,2]", one, {"struct One", "struct One with 1 element"});
  EXPECT_EQ(long_array.error(), "invalid length 2, expected 1 element in sequence at line 1 column 5");
}

TEST(JsonRecords, ArrayForm) {
  auto sample = read_sample(R"(["x",3,true])");
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_EQ(sample->id, "x");
  EXPECT_EQ(sample->count, 3);
  EXPECT_EQ(sample->flag, true);
  EXPECT_EQ(sample->note, std::nullopt);
  EXPECT_EQ(read_sample(R"(["x",3,null,"n"])")->note, "n");

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct Sample with 4 elements at line 1 column 2"},
      {R"(["x"])", "invalid length 1, expected struct Sample with 4 elements at line 1 column 5"},
      {R"(["x",3])", "invalid length 2, expected struct Sample with 4 elements at line 1 column 7"},
      {R"(["x",3,null,"n",1])", "invalid length 5, expected 4 elements in sequence at line 1 column 18"},
      {R"(["x","3"])", "invalid type: string \"3\", expected i64 at line 1 column 8"},
      {R"(["x",1,null,"n",[)", "EOF while parsing a list at line 1 column 17"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sample_error(c.text), c.error) << c.text;
    EXPECT_EQ(streamed_sample_error(c.text), c.error) << c.text;
  }
}

// Read from the text, a member or list element is read as soon as it is
// reached, so its error wins over a syntax fault further on; parsed whole
// first, the syntax fault wins.
TEST(JsonRecords, FromTheTextTheFirstUnreadablePartWins) {
  struct Listed {
    std::vector<std::string> names;
    std::int64_t count = 0;
  };
  const std::vector<Field<Listed>> fields = {list_field("names", &Listed::names, read_string),
                                             field("count", &Listed::count, read_i64)};
  const RecordShape shape{"struct Listed", "struct Listed with 2 elements"};
  auto streamed = [&](std::string_view text) -> std::string {
    Cursor cursor(text);
    auto listed = read_record_from<Listed>(cursor, fields, shape);
    if (!listed) return listed.error().text(text);
    if (auto end = cursor.finish(); !end) return end.error().text(text);
    return listed->names.size() == 2 && listed->count == 2 ? "ok" : "misread";
  };
  auto whole = [&](std::string_view text) -> std::string {
    auto listed = read_record_text<Listed>(text, fields, shape);
    if (!listed) return listed.error();
    return listed->names.size() == 2 && listed->count == 2 ? "ok" : "misread";
  };
  struct Case {
    std::string_view text;
    std::string_view streamed;
    std::string_view whole;
  };
  const Case cases[] = {
      {R"({"names":["a",1,],"count":2})", "invalid type: integer `1`, expected a string at line 1 column 15",
       "trailing comma at line 1 column 17"},
      {R"({"count":"2","names":[})", "invalid type: string \"2\", expected i64 at line 1 column 12",
       "expected value at line 1 column 23"},
      {R"({"names":{},"count":})", "invalid type: map, expected a sequence at line 1 column 11",
       "expected value at line 1 column 21"},
      {R"([["a","b"],2,[})", "expected value at line 1 column 15", "expected value at line 1 column 15"},
      {R"({"names":["a","b"],"count":2})", "ok", "ok"},
      {R"([["a","b"],2])", "ok", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(streamed(c.text), c.streamed) << c.text;
    EXPECT_EQ(whole(c.text), c.whole) << c.text;
  }
}

TEST(JsonCursor, NestingCountsOverTheWholeText) {
  for (std::size_t depth : {127u, 128u}) {
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    Cursor cursor(text);
    ASSERT_TRUE(*cursor.open_array());
    ASSERT_TRUE(*cursor.next_element());
    auto inner = cursor.value();
    if (depth == 127) {
      ASSERT_TRUE(inner) << inner.error().message;
      EXPECT_EQ(inner->end(), text.size() - 1);  // offsets count from the start of the text
      EXPECT_FALSE(*cursor.next_element());
      EXPECT_TRUE(cursor.finish());
    } else {
      ASSERT_FALSE(inner);
      EXPECT_EQ(inner.error().text(text), "recursion limit exceeded at line 1 column 128");
    }
  }
}

TEST(JsonRecords, FromValueHasNoPositionsNorRepeats) {
  auto read = [](std::string_view text) -> std::expected<Sample, std::string> {
    auto node = from_value(*parse(text));
    EXPECT_EQ(node.end(), kNoOffset);
    auto sample = read_record<Sample>(node, sample_fields(), kSample);
    if (!sample) return std::unexpected(sample.error().text(text));
    return std::move(*sample);
  };
  auto twice = read(R"({"id":"a","id":"b","count":1})");
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->id, "b");
  EXPECT_EQ(read(R"({"count":1})").error(), "missing field `id`");
  EXPECT_EQ(read(R"(["x","3"])").error(), "invalid type: string \"3\", expected i64");
  EXPECT_EQ(read(R"(["x",1,null,null,1])").error(), "invalid length 5, expected 4 elements in sequence");
  EXPECT_EQ(read("true").error(), "invalid type: boolean `true`, expected struct Sample");
}

TEST(JsonRecords, ReaderErrorWithoutPositionTakesTheValues) {
  struct Tagged {
    std::string tag;
  };
  const std::vector<Field<Tagged>> fields = {
      {"tag", Presence::Required, [](Tagged&, const Node& node) -> Result<void> {
         return std::unexpected(Error{"unknown tag " + node.as_string()});
       }},
  };
  auto read =
      read_record_text<Tagged>(R"({"tag":"x" , "z":1})", fields, {"struct Tagged", "struct Tagged with 1 element"});
  EXPECT_EQ(read.error(), "unknown tag x at line 1 column 10");
}

TEST(JsonPositions, LinesAndColumns) {
  EXPECT_EQ(position_at("ab\ncd\n", 4), (Position{2, 1}));
  EXPECT_EQ(position_at("ab\ncd\n", 6), (Position{3, 0}));
  EXPECT_EQ(position_at("ab", 99), (Position{1, 2}));
  EXPECT_EQ((Error{"boom"}).text("x\ny"), "boom");
  EXPECT_EQ((Error{"boom", 3}).text("x\ny"), "boom at line 2 column 1");
}

}  // namespace
}  // namespace vantu::json
