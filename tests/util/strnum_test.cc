// Texts and numbers: MAC addresses, dumps in hexadecimal, hosts of URLs, numbers and fields.
#include <gtest/gtest.h>
#include <stdio_ext.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qmibtree.h"
#include "qmibtree_testkit/heap.hh"

using namespace qmibtree_testkit;

namespace {

// --- qstrmac2digit ---

using mac_bytes = std::array<uint8_t, 6>;

mac_bytes mac_of(const char* text) {
  mac_bytes mac;
  mac.fill(0x77);
  qstrmac2digit(text, mac.data());
  return mac;
}

constexpr mac_bytes kMac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};

TEST(Mac, ColonsSeparate) { EXPECT_EQ(mac_of("00:1A:2b:3C:4d:5E"), kMac); }

TEST(Mac, DashesSeparate) { EXPECT_EQ(mac_of("00-1A-2b-3C-4d-5E"), kMac); }

TEST(Mac, AnyCharactersSeparateEvenDigitsAndNul) {
  EXPECT_EQ(mac_of("00a1AF2b73C 4d\xff"
                   "5E"),
            kMac);
  EXPECT_EQ(mac_of("00\0001A\0002b\0003C\0004d\0005E"), kMac);
}

TEST(Mac, WhatFollowsIsNotLookedAt) { EXPECT_EQ(mac_of("00:1A:2b:3C:4d:5E6f:70"), kMac); }

// The storage ends with the last digit, so that a checker of memory sees a read behind it.
TEST(Mac, NeedsNoTerminator) {
  const char text[] = "00:1A:2b:3C:4d:5E";
  const std::vector<char> digits(text, text + 17);
  EXPECT_EQ(mac_of(digits.data()), kMac);
}

TEST(Mac, HighDigitOfAByteComesFirst) {
  EXPECT_EQ(mac_of("12:34:56:78:9a:bc"), (mac_bytes{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}));
}

TEST(Mac, EveryCharacterIsADigitOrZero) {
  const std::string lower = "0123456789abcdef";
  const std::string upper = "0123456789ABCDEF";
  for (int c = 0; c < 256; ++c) {
    std::string text = "00:00:00:00:00:00";
    text[3] = text[16] = static_cast<char>(c);
    size_t digit = lower.find(text[3]);
    if (digit == std::string::npos) digit = upper.find(text[3]);
    if (digit == std::string::npos) digit = 0;
    const auto nibble = static_cast<uint8_t>(digit);
    EXPECT_EQ(mac_of(text.c_str()),
              (mac_bytes{0, static_cast<uint8_t>(nibble << 4), 0, 0, 0, nibble}))
        << "character " << c;
  }
}

TEST(Mac, ACharacterThatIsNoDigitCountsAsZero) {
  EXPECT_EQ(mac_of("0g:11:22:33:44:55"), (mac_bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(mac_of("g1:11:22:33:44:55"), (mac_bytes{0x01, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST(Mac, AMalformedTextSetsAllBytes) {
  EXPECT_EQ(mac_of("no address at all"), (mac_bytes{0x00, 0xad, 0x0e, 0x00, 0x00, 0x00}));
  EXPECT_EQ(mac_of("?????????????????"), mac_bytes{});
}

TEST(Mac, WritesSixBytesOnly) {
  uint8_t mac[8];
  std::memset(mac, 0x77, sizeof mac);
  qstrmac2digit("00:1A:2b:3C:4d:5E", mac + 1);
  EXPECT_EQ(mac[0], 0x77);
  EXPECT_EQ(mac[7], 0x77);
}

// --- qprintf_buffer ---

// What the dump of the numbers 0, 1, 2... prints.
std::string dump_of_numbers(size_t count) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) bytes.push_back(static_cast<uint8_t>(bytes.size()));
  testing::internal::CaptureStdout();
  qprintf_buffer(bytes.data(), static_cast<uint32_t>(count));
  return testing::internal::GetCapturedStdout();
}

TEST(HexDump, OfNothingIsTheTitleAlone) { EXPECT_EQ(dump_of_numbers(0), "\nbuffer (0 bytes):"); }

TEST(HexDump, StartsOnTheLineAfterTheTitle) {
  EXPECT_EQ(dump_of_numbers(1), "\nbuffer (1 bytes):\n00");
}

TEST(HexDump, GroupsFourBytes) {
  EXPECT_EQ(dump_of_numbers(4), "\nbuffer (4 bytes):\n00010203");
  EXPECT_EQ(dump_of_numbers(5), "\nbuffer (5 bytes):\n00010203 04");
}

TEST(HexDump, AFullLineHasNoLineFeed) {
  EXPECT_EQ(dump_of_numbers(32),
            "\nbuffer (32 bytes):\n"
            "00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617 18191a1b 1c1d1e1f");
}

TEST(HexDump, The33rdByteStandsAlone) {
  EXPECT_EQ(dump_of_numbers(33),
            "\nbuffer (33 bytes):\n"
            "00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617 18191a1b 1c1d1e1f\n"
            "20");
}

TEST(HexDump, EveryByteIsTwoLowerCaseDigits) {
  EXPECT_EQ(dump_of_numbers(256),
            "\nbuffer (256 bytes):\n"
            "00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617 18191a1b 1c1d1e1f\n"
            "20212223 24252627 28292a2b 2c2d2e2f 30313233 34353637 38393a3b 3c3d3e3f\n"
            "40414243 44454647 48494a4b 4c4d4e4f 50515253 54555657 58595a5b 5c5d5e5f\n"
            "60616263 64656667 68696a6b 6c6d6e6f 70717273 74757677 78797a7b 7c7d7e7f\n"
            "80818283 84858687 88898a8b 8c8d8e8f 90919293 94959697 98999a9b 9c9d9e9f\n"
            "a0a1a2a3 a4a5a6a7 a8a9aaab acadaeaf b0b1b2b3 b4b5b6b7 b8b9babb bcbdbebf\n"
            "c0c1c2c3 c4c5c6c7 c8c9cacb cccdcecf d0d1d2d3 d4d5d6d7 d8d9dadb dcdddedf\n"
            "e0e1e2e3 e4e5e6e7 e8e9eaeb ecedeeef f0f1f2f3 f4f5f6f7 f8f9fafb fcfdfeff");
}

class HexDumpFlush : public testing::TestWithParam<uint32_t> {};

INSTANTIATE_TEST_SUITE_P(, HexDumpFlush, testing::Values(0u, 1u, 33u));

TEST_P(HexDumpFlush, LeavesNothingInTheBuffer) {
  const uint8_t bytes[33] = {};
  testing::internal::CaptureStdout();
  qprintf_buffer(bytes, GetParam());
  const size_t pending = __fpending(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(pending, 0u);
  EXPECT_FALSE(printed.empty());
}

// --- qstrurl2host ---

// The host of a URL, taken with room for `limit` characters and checked to use no more.
std::string host_of(const std::string& url, uint32_t limit = 63) {
  std::vector<char> room(limit + 1, '#');
  qstrurl2host(url.c_str(), room.data(), limit);
  return room.data();
}

struct url_host {
  const char* url;
  const char* host;
};

void expect_hosts(const std::vector<url_host>& table) {
  for (const url_host& each : table) EXPECT_EQ(host_of(each.url), each.host) << each.url;
}

TEST(UrlHost, OfAnotherSchemeIsEmpty) {
  expect_hosts({{"ftp://abc", ""}, {"abc", ""}, {"", ""}, {"http:/abc", ""}, {"https:abc", ""}});
}

TEST(UrlHost, SchemeIsLowerCase) { expect_hosts({{"HTTP://abc/def", ""}, {"Https://a/b", ""}}); }

TEST(UrlHost, OfAnotherSchemeWritesTheTerminatorAlone) {
  char host[] = "##";
  qstrurl2host("ftp://abc", host, 0);
  EXPECT_EQ(host[0], '\0');
  EXPECT_EQ(host[1], '#');
}

TEST(UrlHost, EndsAtAColon) {
  expect_hosts({{"https://10.0.0.1:8080/x", "10.0.0.1"},
                {"http://10.0.0.1:8080/x", "10.0.0.1"},
                {"http://user:password@host/", "user"}});
}

TEST(UrlHost, EndsAtASlash) {
  expect_hosts({{"http://acs.example/a/long/path", "acs.example"},
                {"https://acs.example/a/long/path", "acs.example"},
                {"http://a/b:c", "a"}});
}

TEST(UrlHost, WithNothingBehindItIsHalved) {
  expect_hosts({{"http://abcdefg", "abcd"}, {"https://abcdefg", "abcd"}});
}

TEST(UrlHost, HalfIsRoundedUp) {
  expect_hosts({{"http://a", "a"},
                {"http://ab", "a"},
                {"http://abc", "ab"},
                {"http://abcd", "ab"},
                {"http://abcdef", "abc"}});
}

// The length counts what is behind the host too: too short a path does not save it whole.
TEST(UrlHost, WithAShortPathLosesItsEnd) {
  expect_hosts({{"http://host/", "hos"},
                {"http://host/x", "hos"},
                {"http://host/ab", "host"},
                {"http://host:8", "hos"}});
}

TEST(UrlHost, OfASchemeAloneIsEmpty) { expect_hosts({{"http://", ""}, {"https://", ""}}); }

// Only the eighth character tells the two schemes apart.
TEST(UrlHost, AThirdSlashIsSkipped) { expect_hosts({{"http:///abc/def", "abc"}}); }

TEST(UrlHost, StartsAtAFixedPlaceWhereverTheSchemeIs) {
  expect_hosts({{"see http://host/path", "p"},          // "p://host/path"
                {"01234567http://host/path", "7http"},  // "7http://host/path"
                {"xyhttp://host/path", ""},             // the slash behind the colon, then one
                {"01234567https://host/path", "7https"}});
}

TEST(UrlHost, IsCutAtTheLimit) {
  const char url[] = "http://acs.example/a/long/path";
  EXPECT_EQ(host_of(url, 11), "acs.example");
  EXPECT_EQ(host_of(url, 10), "acs.exampl");
  EXPECT_EQ(host_of(url, 1), "a");
}

TEST(UrlHost, ALimitOfZeroGivesNothing) { EXPECT_EQ(host_of("http://acs.example/path", 0), ""); }

TEST(UrlHost, MayTakeThePlaceOfItsUrl) {
  char with_port[] = "https://10.0.0.1:8080/x";
  qstrurl2host(with_port, with_port, 20);
  EXPECT_STREQ(with_port, "10.0.0.1");
  char halved[] = "http://abcdefg";
  qstrurl2host(halved, halved, 20);
  EXPECT_STREQ(halved, "abcd");
}

TEST(UrlHost, TerminatorStandsBehindTheLimit) {
  char host[] = "######";
  qstrurl2host("http://acs.example/path", host, 3);
  EXPECT_EQ(std::string(host, 6), std::string("acs\0##", 6));
}

// --- numbers ---

struct text_number {
  const char* text;
  int32_t number;
};

TEST(HexNumber, IsMadeOfTheDigits) {
  for (const text_number& each : {text_number{"ff", 255},
                                  {"FF", 255},
                                  {"0", 0},
                                  {"10", 16},
                                  {"01234567", 0x01234567},
                                  {"89ABcd", 0x89abcd},
                                  {"efEF", 0xefef}}) {
    EXPECT_EQ(qstring2hex(each.text), each.number) << each.text;
  }
}

TEST(HexNumber, OfTheEmptyTextIsZero) { EXPECT_EQ(qstring2hex(""), 0); }

TEST(HexNumber, OtherCharactersAreSkipped) {
  for (const text_number& each : {text_number{"g1", 1},
                                  {"1g", 1},
                                  {"1g2", 0x12},
                                  {"0x1F", 31},
                                  {"1F", 31},
                                  {"-1", 1},
                                  {" 00:1a 2b", 0x1a2b},
                                  {"\xe9"
                                   "1\xff\x80",
                                   1},
                                  {"xyz", 0}}) {
    EXPECT_EQ(qstring2hex(each.text), each.number) << each.text;
  }
}

TEST(HexNumber, NoCharacterButADigitCounts) {
  for (int c = 1; c < 256; ++c) {
    const char text[] = {'1', static_cast<char>(c), '\0'};
    const bool digit = std::strchr("0123456789abcdefABCDEF", c) != nullptr;
    const int32_t number = digit ? static_cast<int32_t>(std::strtol(text, nullptr, 16)) : 1;
    EXPECT_EQ(qstring2hex(text), number) << "character " << c;
  }
}

TEST(HexNumber, WrapsAt32Bits) {
  EXPECT_EQ(qstring2hex("7fffffff"), INT32_MAX);
  EXPECT_EQ(qstring2hex("80000000"), INT32_MIN);
  EXPECT_EQ(qstring2hex("ffffffff"), -1);
  EXPECT_EQ(qstring2hex("100000000"), 0);
  EXPECT_EQ(qstring2hex("123456789abcdef01"), static_cast<int32_t>(0x9abcdef01u & 0xffffffffu));
}

TEST(DecNumber, IsThePlatformsAtoi) {
  for (const char* text : {"0", "12", "-5", "+7", " \t\n42", "-2147483648", "2147483647", "010",
                           "12abc", "abc", "0x10", "- 5", "--5", ""}) {
    EXPECT_EQ(qstring2dec(text), std::atoi(text)) << text;
  }
}

TEST(DecNumber, TakesASignAndWhiteSpace) {
  for (const text_number& each : {text_number{"12", 12},
                                  {"-5", -5},
                                  {"+7", 7},
                                  {" \t\n42", 42},
                                  {"12abc34", 12},
                                  {"010", 10},
                                  {"abc", 0},
                                  {"", 0},
                                  {"2147483647", INT32_MAX},
                                  {"-2147483648", INT32_MIN}}) {
    EXPECT_EQ(qstring2dec(each.text), each.number) << each.text;
  }
}

TEST(DecNumber, Beyond32BitsIsTakenModulo) {
  for (const text_number& each : {text_number{"2147483648", INT32_MIN},
                                  {"4294967295", -1},
                                  {"4294967301", 5},
                                  {"-4294967301", -5},
                                  {"18446744073709551621", 5}}) {
    EXPECT_EQ(qstring2dec(each.text), each.number) << each.text;
  }
}

TEST(Number, IsHexadecimalBehindTheMark) {
  for (const text_number& each : {text_number{"0X10", 16},
                                  {"0x10", 16},
                                  {"0xffffffff", -1},
                                  {"0xfg1", 0xf1},
                                  {"0x-1", 1},
                                  {"0x0x1F", 31}}) {
    EXPECT_EQ(qstring2digit(each.text), each.number) << each.text;
  }
}

TEST(Number, OfTheMarkAloneIsZero) { EXPECT_EQ(qstring2digit("0x"), 0); }

TEST(Number, IsDecimalElse) {
  for (const text_number& each : {text_number{"010", 10},
                                  {"-5", -5},
                                  {" 12", 12},
                                  {"12abc", 12},
                                  {"ff", 0},
                                  {"x10", 0},
                                  {"1x10", 1},
                                  {"0", 0},
                                  {"", 0}}) {
    EXPECT_EQ(qstring2digit(each.text), each.number) << each.text;
  }
}

TEST(Number, TheMarkMustComeFirst) {
  EXPECT_EQ(qstring2digit(" 0x10"), 0);
  EXPECT_EQ(qstring2digit("-0x10"), 0);
}

// --- qutil_get_next_string ---

class NextString : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(live_blocks(), blocks_before_); }

  // The next field as text, "(null)" for none.
  std::string next(const char* base, const char* separator) {
    char* const field = qutil_get_next_string(base, &position_, separator);
    if (!field) return "(null)";
    const std::string text = field;
    qfree(field);
    return text;
  }

  uint32_t position_ = 0;
  const int blocks_before_ = live_blocks();
};

TEST_F(NextString, GivesTheFieldsInTurn) {
  const char text[] = "a,b,,c";
  EXPECT_EQ(next(text, ","), "a");
  EXPECT_EQ(next(text, ","), "b");
  EXPECT_EQ(next(text, ","), "(null)");
  EXPECT_EQ(next(text, ","), "c");
  EXPECT_EQ(next(text, ","), "(null)");
  EXPECT_EQ(next(text, ","), "(null)");
}

TEST_F(NextString, PositionMovesOnePastTheField) {
  const char text[] = "abc,de";
  next(text, ",");
  EXPECT_EQ(position_, 4u);
}

TEST_F(NextString, PositionMovesPastAnEmptyField) {
  const char text[] = ",b";
  EXPECT_EQ(next(text, ","), "(null)");
  EXPECT_EQ(position_, 1u);
  EXPECT_EQ(next(text, ","), "b");
}

TEST_F(NextString, PositionStaysAtTheEnd) {
  const char text[] = "a,bc";
  next(text, ",");
  next(text, ",");
  EXPECT_EQ(position_, 4u);
  EXPECT_EQ(next(text, ","), "(null)");
  EXPECT_EQ(position_, 4u);
}

TEST_F(NextString, ATextThatEndsInASeparatorHasNoFieldBehindIt) {
  const char text[] = "a,";
  EXPECT_EQ(next(text, ","), "a");
  EXPECT_EQ(position_, 2u);
  EXPECT_EQ(next(text, ","), "(null)");
  EXPECT_EQ(position_, 2u);
}

TEST_F(NextString, WithoutASeparatorIsTheWholeText) {
  EXPECT_EQ(next("a,b", ";"), "a,b");
  EXPECT_EQ(position_, 3u);
}

TEST_F(NextString, OfTheEmptyTextIsNull) {
  EXPECT_EQ(next("", ","), "(null)");
  EXPECT_EQ(position_, 0u);
}

TEST_F(NextString, StartsWhereTheCallerSays) {
  position_ = 3;
  EXPECT_EQ(next("a,bcd,e", ","), "cd");
  EXPECT_EQ(position_, 6u);
}

TEST_F(NextString, TheRestOfALongSeparatorStartsTheNextField) {
  const char text[] = "a--b--c";
  EXPECT_EQ(next(text, "--"), "a");
  EXPECT_EQ(position_, 2u);
  EXPECT_EQ(next(text, "--"), "-b");
  EXPECT_EQ(position_, 5u);
  EXPECT_EQ(next(text, "--"), "-c");
  EXPECT_EQ(position_, 7u);
}

TEST_F(NextString, PartOfALongSeparatorDoesNotSeparate) { EXPECT_EQ(next("a-b--c", "--"), "a-b"); }

TEST_F(NextString, ARepeatedLongSeparatorGivesEmptyFields) {
  const char text[] = "a::::b";
  EXPECT_EQ(next(text, "::"), "a");
  EXPECT_EQ(next(text, "::"), "(null)");
  EXPECT_EQ(next(text, "::"), "(null)");
  EXPECT_EQ(next(text, "::"), ":b");
}

TEST_F(NextString, AnEmptySeparatorFindsEmptyFields) {
  EXPECT_EQ(next("ab", ""), "(null)");
  EXPECT_EQ(position_, 1u);
}

TEST_F(NextString, AnEmptySeparatorIsNotFoundBehindTheEnd) {
  position_ = 2;
  EXPECT_EQ(next("ab", ""), "(null)");
  EXPECT_EQ(position_, 2u);
}

TEST_F(NextString, IsOneBlockOfTheCallers) {
  allocation_tags();
  char text[] = "abc,d";
  char* const field = qutil_get_next_string(text, &position_, ",");
  EXPECT_EQ(live_blocks(), blocks_before_ + 1);
  EXPECT_EQ(allocation_tags(), std::vector<std::string>{"string"});
  std::memset(text, '#', 3);
  EXPECT_STREQ(field, "abc");
  qfree(field);
}

TEST_F(NextString, AnEmptyFieldAllocatesNothing) {
  const long made = allocations_made();
  EXPECT_EQ(next(",", ","), "(null)");
  EXPECT_EQ(next(",", ","), "(null)");
  EXPECT_EQ(allocations_made(), made);
}

TEST_F(NextString, OutOfMemoryGivesNullAndMovesOn) {
  const char text[] = "abc,de";
  fail_allocation_after(0);
  EXPECT_EQ(next(text, ","), "(null)");
  EXPECT_TRUE(allocations_work());
  EXPECT_EQ(position_, 4u);
  EXPECT_EQ(next(text, ","), "de");
}

}  // namespace
