#include "protocol/dns.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/big_endian.h"
#include "protocol/errors.h"

namespace protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a query through the real builder. A refusal returns length 0 and so comes back as an
// empty vector, which the tests below read as "refused".
Bytes Query(const std::string& name, const char* suffix = nullptr, uint16_t id = 0x4242) {
  // Eight bytes more than the capacity handed over, so that a write just past the limit lands in
  // this array and can be seen.
  uint8_t out[kDnsMaxQuery + 8];
  memset(out, 0xEE, sizeof out);
  const size_t n =
      BuildDnsQuery(id, name.data(), name.size(), suffix, suffix ? strlen(suffix) : 0, out, kDnsMaxQuery);
  EXPECT_EQ(out[kDnsMaxQuery], 0xEE) << "written past the capacity";
  return Bytes(out, out + n);
}

// A name as labels, as it stands uncompressed on the wire.
Bytes Name(const std::string& dotted) {
  // Label lengths are not checked here, so callers must keep labels to 63 bytes. An empty string
  // gives just the final zero byte.
  Bytes out;
  size_t start = 0;
  while (start < dotted.size()) {
    size_t end = dotted.find('.', start);
    if (end == std::string::npos) end = dotted.size();
    out.push_back(static_cast<uint8_t>(end - start));
    out.insert(out.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(end));
    // Steps over the dot. After a dot at the end, start equals the size and the loop stops, so no
    // empty label is added.
    start = end + 1;
  }
  out.push_back(0);
  return out;
}

// The n-th name of a CNAME chain, "cN.x", built by appending: g++ 12 warns (-Wrestrict, wrongly) on a
// literal + std::to_string here.
Bytes ChainName(int n) {
  std::string dotted = "c";
  dotted += std::to_string(n);
  dotted += ".x";
  return Name(dotted);
}

TEST(BuildDnsQuery, OneQuestionForTheARecord) {
  const Bytes q = Query("timesrv", "example.com", 0xBEEF);
  // The ID, then flags with only recursion desired set (0x0100), one question, and zero for the
  // three record counts: 12 bytes.
  Bytes expected = {0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  const Bytes name = Name("timesrv.example.com");
  expected.insert(expected.end(), name.begin(), name.end());
  // Type A and class IN, two bytes each, high byte first.
  expected.insert(expected.end(), {0, 1, 0, 1});
  EXPECT_EQ(q, expected);
}

// The builder strips a final dot but remembers it, so "timesrv." is asked without the suffix. "."
// is left with nothing and is refused, while ".." is left with one dot, whose first label is
// empty.
TEST(BuildDnsQuery, SuffixOnlyForASingleLabel) {
  struct Case {
    const char* name;
    const char* suffix;
    const char* asked;  // null: refused
  } cases[] = {
      {"timesrv", "lan", "timesrv.lan"},
      {"timesrv", ".lan.", "timesrv.lan"},
      {"timesrv", "", "timesrv"},
      {"timesrv", nullptr, "timesrv"},
      {"time.example", "lan", "time.example"},
      {"timesrv.", "lan", "timesrv"},   // absolute
      {"TimeSrv", nullptr, "TimeSrv"},  // as written
      {"", "lan", nullptr},
      {".", nullptr, nullptr},
      {"..", nullptr, nullptr},
      {"a..b", nullptr, nullptr},
      {".a", nullptr, nullptr},
      {"time srv", nullptr, nullptr},
      {"timesrv", "a..b", nullptr},
  };
  for (const Case& c : cases) {
    const Bytes q = Query(c.name, c.suffix);
    if (c.asked == nullptr) {
      EXPECT_TRUE(q.empty()) << c.name;
      continue;
    }
    const Bytes name = Name(c.asked);
    // An assertion that stops the test, because the iterators below skip the header and the last 4
    // bytes and would be invalid on an empty query.
    ASSERT_EQ(q.size(), kDnsHeaderSize + name.size() + 4) << c.name;
    EXPECT_EQ(Bytes(q.begin() + kDnsHeaderSize, q.end() - 4), name) << c.name;
  }
}

TEST(BuildDnsQuery, LabelAndNameLimits) {
  EXPECT_FALSE(Query(std::string(63, 'a')).empty());
  EXPECT_TRUE(Query(std::string(64, 'a')).empty());
  // 253 characters is 255 bytes on the wire: four labels of 63 and one of 1 ... here 3 x 63 + 61.
  const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') +
                              "." + std::string(61, 'd');
  ASSERT_EQ(longest.size(), 253u);
  // On the wire the labels take 3 x 64 + 62 = 254 bytes and the final zero makes 255. With 12
  // bytes of header and 4 of type and class, the query is 271 bytes.
  EXPECT_EQ(Query(longest).size(), kDnsMaxQuery);
  EXPECT_TRUE(Query(longest + "d").empty());
  // The limit covers name and suffix together: 62 bytes for the first label plus 192 for the
  // suffix is 254, which leaves room for the final zero. One more letter, as in the next check,
  // makes 255 and is refused.
  EXPECT_FALSE(Query(std::string(61, 'x'),
                     (std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c')).c_str())
                   .empty());
  EXPECT_TRUE(Query(std::string(62, 'x'),
                    (std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c')).c_str())
                  .empty());
  // A buffer too small for the query is refused, and not written past.
  uint8_t out[32];
  memset(out, 0xEE, sizeof out);
  // The query needs 12 + 9 + 4 = 25 bytes. A capacity of 24 leaves 7 for labels, but "timesrv"
  // takes 8 with its length byte, so the builder returns before writing.
  EXPECT_EQ(BuildDnsQuery(1, "timesrv", 7, nullptr, 0, out, 24), 0u);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(BuildDnsQuery(1, "timesrv", 7, nullptr, 0, out, 25), 25u);
  EXPECT_EQ(out[25], 0xEE);
}

// A reply to `query`: header, its question, then `records` as given.
struct ReplyBuilder {
  Bytes bytes;
  // The query must be one the builder accepted, since the header is patched in place. The default
  // flags 0x8180 mark a response with code 0. Record() raises the answer count itself, so a
  // nonzero start value would be added to the records appended.
  explicit ReplyBuilder(const Bytes& query, uint16_t flags = 0x8180, uint16_t answers = 0) {
    bytes = query;
    PutBe16(&bytes[2], flags);
    PutBe16(&bytes[6], answers);
  }
  // A record with the owner name as raw bytes (labels or a pointer).
  ReplyBuilder& Record(const Bytes& owner, uint16_t type, const Bytes& data, uint16_t klass = kDnsClassIn) {
    bytes.insert(bytes.end(), owner.begin(), owner.end());
    // The fixed part in wire order: type, class, four bytes of TTL (0x0E10 is 3600 seconds, which
    // the parser does not read) and the data length.
    const uint8_t fixed[10] = {static_cast<uint8_t>(type >> 8),
                               static_cast<uint8_t>(type),
                               static_cast<uint8_t>(klass >> 8),
                               static_cast<uint8_t>(klass),
                               0,
                               0,
                               0x0E,
                               0x10,
                               static_cast<uint8_t>(data.size() >> 8),
                               static_cast<uint8_t>(data.size())};
    bytes.insert(bytes.end(), fixed, fixed + 10);
    bytes.insert(bytes.end(), data.begin(), data.end());
    // Keeps the header's count in step with the records. Cases that need a wrong count overwrite
    // it afterwards.
    PutBe16(&bytes[6], static_cast<uint16_t>(GetBe16(&bytes[6]) + 1));
    return *this;
  }
};

const Bytes kToQuestion = {0xC0, 0x0C};  // a pointer to the question's name
const Bytes kAddress = {192, 0, 2, 10};
// Placed in records the parser must pass over, so a wrong choice shows up as a different address
// and not just as a different verdict.
const Bytes kOtherAddress = {192, 0, 2, 99};

TEST(ParseDnsReply, EveryCheckHasItsVerdict) {
  const Bytes query = Query("timesrv", "example.com");
  const size_t question_end = query.size();
  struct Case {
    const char* name;
    std::function<Bytes()> reply;
    DnsVerdict verdict;
    const Bytes* address = &kAddress;
  } cases[] = {
      {"an A record", [&] { return ReplyBuilder(query).Record(kToQuestion, kDnsTypeA, kAddress).bytes; },
       DnsVerdict::kAddress},
      {"its owner written out, in other letters",
       [&] { return ReplyBuilder(query).Record(Name("TIMESRV.Example.COM"), kDnsTypeA, kAddress).bytes; },
       DnsVerdict::kAddress},
      {"the question in other letters",
       [&] {
         ReplyBuilder r(query);
         r.bytes[13] = 'T';
         return r.Record(kToQuestion, kDnsTypeA, kAddress).bytes;
       },
       DnsVerdict::kAddress},
      {"the first of two A records",
       [&] {
         return ReplyBuilder(query)
             .Record(kToQuestion, kDnsTypeA, kAddress)
             .Record(kToQuestion, kDnsTypeA, kOtherAddress)
             .bytes;
       },
       DnsVerdict::kAddress},
      {"a CNAME chain, written out",
       [&] {
         return ReplyBuilder(query)
             .Record(kToQuestion, kDnsTypeCname, Name("ntp.example.com"))
             .Record(Name("ntp.example.com"), kDnsTypeCname, Name("pool.example.net"))
             .Record(Name("pool.example.net"), kDnsTypeA, kAddress)
             .bytes;
       },
       DnsVerdict::kAddress},
      {"a CNAME chain, compressed, the A record first",
       [&] {
         ReplyBuilder r(query);
         // "ntp" then a pointer to "example.com" in the question (after its first label, "timesrv").
         const Bytes alias = {3, 'n', 't', 'p', 0xC0, 20};
         r.Record(alias, kDnsTypeA, kAddress);
         r.Record(kToQuestion, kDnsTypeCname, alias);
         return r.bytes;
       },
       DnsVerdict::kAddress},
      {"an A record of another name beside the CNAME's",
       [&] {
         return ReplyBuilder(query)
             .Record(Name("other.example.com"), kDnsTypeA, kOtherAddress)
             .Record(kToQuestion, kDnsTypeCname, Name("b.example.com"))
             .Record(Name("b.example.com"), kDnsTypeA, kAddress)
             .bytes;
       },
       DnsVerdict::kAddress},
      {"a chain of eight CNAMEs",
       [&] {
         ReplyBuilder r(query);
         r.Record(kToQuestion, kDnsTypeCname, Name("c1.x"));
         for (int i = 1; i < 8; ++i) r.Record(ChainName(i), kDnsTypeCname, ChainName(i + 1));
         return r.Record(Name("c8.x"), kDnsTypeA, kAddress).bytes;
       },
       DnsVerdict::kAddress},
      // The server's answer: the name has no address.
      {"NXDOMAIN", [&] { return ReplyBuilder(query, 0x8183).bytes; }, DnsVerdict::kNotFound},
      {"no answer records", [&] { return ReplyBuilder(query).bytes; }, DnsVerdict::kNotFound},
      {"only another name's A record",
       [&] { return ReplyBuilder(query).Record(Name("other.example.com"), kDnsTypeA, kAddress).bytes; },
       DnsVerdict::kNotFound},
      {"only AAAA", [&] { return ReplyBuilder(query).Record(kToQuestion, 28, Bytes(16, 1)).bytes; },
       DnsVerdict::kNotFound},
      {"an A record of class CH",
       [&] { return ReplyBuilder(query).Record(kToQuestion, kDnsTypeA, kAddress, 3).bytes; },
       DnsVerdict::kNotFound},
      {"an A record of 5 bytes",
       [&] {
         return ReplyBuilder(query).Record(kToQuestion, kDnsTypeA, Bytes{1, 2, 3, 4, 5}).bytes;
       },
       DnsVerdict::kNotFound},
      {"a CNAME that leads nowhere",
       [&] { return ReplyBuilder(query).Record(kToQuestion, kDnsTypeCname, Name("gone.example.com")).bytes; },
       DnsVerdict::kNotFound},
      {"two CNAMEs in a loop",
       [&] {
         return ReplyBuilder(query)
             .Record(kToQuestion, kDnsTypeCname, Name("a.x"))
             .Record(Name("a.x"), kDnsTypeCname, Name("timesrv.example.com"))
             .bytes;
       },
       DnsVerdict::kNotFound},
      {"a chain of nine CNAMEs",
       [&] {
         ReplyBuilder r(query);
         r.Record(kToQuestion, kDnsTypeCname, Name("c1.x"));
         for (int i = 1; i < 9; ++i) r.Record(ChainName(i), kDnsTypeCname, ChainName(i + 1));
         return r.Record(Name("c9.x"), kDnsTypeA, kAddress).bytes;
       },
       DnsVerdict::kNotFound},
      {"a CNAME whose name runs past its record's data",
       [&] {
         return ReplyBuilder(query).Record(kToQuestion, kDnsTypeCname, Bytes{3, 'a', 'b'}).bytes;
       },
       DnsVerdict::kNotFound},
      {"a pointer past the end",
       [&] {
         return ReplyBuilder(query).Record(kToQuestion, kDnsTypeCname, Bytes{0xC0, 0xFF}).bytes;
       },
       DnsVerdict::kNotFound},
      {"an extended label type",
       [&] {
         return ReplyBuilder(query).Record(Bytes{0x41, 0}, kDnsTypeA, kAddress).bytes;
       },
       DnsVerdict::kBadAnswer},
      {"SERVFAIL", [&] { return ReplyBuilder(query, 0x8182).bytes; }, DnsVerdict::kServerFailure},
      {"REFUSED", [&] { return ReplyBuilder(query, 0x8185).bytes; }, DnsVerdict::kServerFailure},
      {"truncated",
       [&] { return ReplyBuilder(query, 0x8380).Record(kToQuestion, kDnsTypeA, kAddress).bytes; },
       DnsVerdict::kServerFailure},
      {"more answers counted than there are",
       [&] {
         ReplyBuilder r(query);
         r.Record(kToQuestion, kDnsTypeA, kAddress);
         PutBe16(&r.bytes[6], 2);
         return r.bytes;
       },
       DnsVerdict::kBadAnswer},
      {"record data past the end",
       [&] {
         Bytes b = ReplyBuilder(query).Record(kToQuestion, kDnsTypeA, kAddress).bytes;
         b.pop_back();
         return b;
       },
       DnsVerdict::kBadAnswer},
      {"a record cut off in its fixed part",
       [&] {
         Bytes b = ReplyBuilder(query).Record(kToQuestion, kDnsTypeA, kAddress).bytes;
         b.resize(b.size() - 9);
         return b;
       },
       DnsVerdict::kBadAnswer},
      // Not the answer to our query: the wait goes on.
      {"an owner name pointing at itself, beside a good record",
       [&] {
         ReplyBuilder r(query);
         r.Record(kToQuestion, kDnsTypeA, kAddress);
         const uint8_t here = static_cast<uint8_t>(r.bytes.size());
         return r.Record(Bytes{0xC0, here}, kDnsTypeA, kOtherAddress).bytes;
       },
       DnsVerdict::kDrop},
      {"an owner name pointing forward",
       [&] {
         ReplyBuilder r(query);
         const uint8_t ahead = static_cast<uint8_t>(r.bytes.size() + 2);
         return r.Record(Bytes{0xC0, ahead}, kDnsTypeA, kAddress).bytes;
       },
       DnsVerdict::kDrop},
      {"an owner name pointing outside the reply",
       [&] {
         return ReplyBuilder(query).Record(Bytes{0xFF, 0xFF}, kDnsTypeA, kAddress).bytes;
       },
       DnsVerdict::kDrop},
      {"an owner pointing into a loop of two",
       [&] {
         // At the first record's data: "a" then a pointer to the second's owner, which points back to it.
         ReplyBuilder r(query);
         const uint8_t first_data = static_cast<uint8_t>(r.bytes.size() + 2 + 10);
         r.Record(kToQuestion, kDnsTypeCname, Bytes{1, 'a', 0xC0, static_cast<uint8_t>(first_data + 8 + 10)});
         return r.Record(Bytes{0xC0, first_data}, kDnsTypeA, kAddress).bytes;
       },
       DnsVerdict::kDrop},
      {"another ID",
       [&] {
         Bytes b = ReplyBuilder(query).Record(kToQuestion, kDnsTypeA, kAddress).bytes;
         b[1] ^= 1;
         return b;
       },
       DnsVerdict::kDrop},
      {"a query, not a response",
       [&] { return ReplyBuilder(query, 0x0100).Record(kToQuestion, kDnsTypeA, kAddress).bytes; },
       DnsVerdict::kDrop},
      {"another opcode",
       [&] { return ReplyBuilder(query, 0x8980).Record(kToQuestion, kDnsTypeA, kAddress).bytes; },
       DnsVerdict::kDrop},
      {"no question",
       [&] {
         Bytes b = ReplyBuilder(query).Record(kToQuestion, kDnsTypeA, kAddress).bytes;
         b[5] = 0;
         return b;
       },
       DnsVerdict::kDrop},
      {"two questions",
       [&] {
         Bytes b = ReplyBuilder(query).Record(kToQuestion, kDnsTypeA, kAddress).bytes;
         b[5] = 2;
         return b;
       },
       DnsVerdict::kDrop},
      {"another name asked",
       [&] {
         ReplyBuilder r(query);
         r.bytes[14] = 'X';
         return r.Record(kToQuestion, kDnsTypeA, kAddress).bytes;
       },
       DnsVerdict::kDrop},
      {"another type asked",
       [&] {
         ReplyBuilder r(query);
         r.bytes[question_end - 3] = 28;
         return r.Record(kToQuestion, kDnsTypeA, kAddress).bytes;
       },
       DnsVerdict::kDrop},
      {"a question cut off", [&] { return Bytes(query.begin(), query.end() - 1); }, DnsVerdict::kDrop},
      {"11 bytes", [&] { return Bytes(query.begin(), query.begin() + 11); }, DnsVerdict::kDrop},
  };
  for (const Case& c : cases) {
    const Bytes reply = c.reply();
    const std::vector<uint8_t> exact(reply.begin(), reply.end());  // a block of its own size
    const DnsAnswer answer = ParseDnsReply(exact.data(), exact.size(), query.data(), query.size());
    EXPECT_EQ(answer.verdict, c.verdict) << c.name;
    if (c.verdict == DnsVerdict::kAddress) {
      EXPECT_EQ(answer.address, GetBe32(c.address->data())) << c.name;
    }
  }
}

TEST(DnsVerdictError, AnUnknownNameOrAServerThatCouldNotAnswer) {
  EXPECT_EQ(DnsVerdictError(DnsVerdict::kAddress), 0);
  EXPECT_EQ(DnsVerdictError(DnsVerdict::kNotFound), kTransportNameNotFound);
  // A dropped reply is no answer at all, and it shares the error of an unknown name; failures on
  // the server's side get the other one.
  EXPECT_EQ(DnsVerdictError(DnsVerdict::kDrop), kTransportNameNotFound);
  EXPECT_EQ(DnsVerdictError(DnsVerdict::kServerFailure), kTransportNoAnswer);
  EXPECT_EQ(DnsVerdictError(DnsVerdict::kBadAnswer), kTransportNoAnswer);
}

}  // namespace
}  // namespace protocol
