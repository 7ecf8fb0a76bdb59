// The strict JSON check the hive fuzzer applies to every line of "/j": it must turn down each way
// a line could be broken, or the fuzzer would miss it.
#include "support/strict_json.h"

#include <gtest/gtest.h>

#include <iterator>

using strictjson::isStrictJson;

TEST(StrictJson, TakesJsonAndTurnsDownWhatIsNot) {
  const std::u16string_view good[] = {
      uR"({"path":"HKEY_HIVE\\A","values":[{"name":"","type":"REG_DWORD","data":1}]})",
      uR"({"a":-0.5e+3,"b":[true,false,null],"c":{},"d":[]})",
      uR"( {"s":"\"\\\/\b\f\n\r\t\u00e9\ud800"} )",
      u"{\"pair\":\"\U0001F600\"}",
      u"0",
  };
  for (std::size_t i = 0; i < std::size(good); ++i) EXPECT_TRUE(isStrictJson(good[i])) << "good case " << i;
  const std::u16string_view bad[] = {
      u"",
      uR"({"a":1,})",
      uR"([1,])",
      uR"({"a":1}{"b":2})",
      uR"({"a":1,"a":2})",
      uR"({"a":1,"\u0061":2})",
      uR"({a:1})",
      uR"({"a":01})",
      uR"({"a":1.})",
      uR"({"a":.5})",
      uR"({"a":+1})",
      uR"({"a":0x10})",
      uR"({"a":"\x41"})",
      uR"({"a":"\u12"})",
      uR"({"a":"open)",
      uR"({"a":tru})",
      uR"({"a":NaN})",
      u"{\"a\":\"tab\there\"}",
      u"{\"a\":\"\xD800\"}",
      u"{\"a\":\"\xDC00x\"}",
      u"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
  };
  for (std::size_t i = 0; i < std::size(bad); ++i) EXPECT_FALSE(isStrictJson(bad[i])) << "bad case " << i;
}
