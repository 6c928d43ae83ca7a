// Any bytes as a DNS reply, checked against a query that (half the time) asks the reply's own question,
// so that the answer records are reached: the parser stays inside the reply (the sanitizers watch a block
// of its exact size), ends (pointer loops, CNAME loops), and an address it gives stands in the reply.
// The query builder gets names of any bytes and lengths and any capacity, and stays inside its buffer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "protocol/big_endian.h"
#include "protocol/dns.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;

  // The query builder on the input as a name and a suffix, into a buffer of an exact capacity.
  {
    const size_t split = size / 2;
    const size_t capacity = mode;
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity == 0 ? 1 : capacity]);
    const size_t n =
        BuildDnsQuery(0x1234, reinterpret_cast<const char*>(data), split,
                      reinterpret_cast<const char*>(data + split), size - split, out.get(), capacity);
    if (n > capacity || (n > 0 && (n < kDnsHeaderSize + 5 || n > kDnsMaxQuery))) abort();
  }

  std::unique_ptr<uint8_t[]> reply(new uint8_t[size == 0 ? 1 : size]);
  memcpy(reply.get(), data, size);
  uint8_t query[kDnsMaxQuery];
  size_t query_size = 0;
  if ((mode & 1) && size > kDnsHeaderSize) {
    // The reply's own ID and question, up to 255 bytes of name and the type and class after it.
    memcpy(query, data, kDnsHeaderSize);
    PutBe16(query + 2, 0x0100);
    PutBe16(query + 4, 1);
    PutBe16(query + 6, 0);
    PutBe16(query + 8, 0);
    PutBe16(query + 10, 0);
    const size_t rest = size - kDnsHeaderSize < kDnsMaxName + 4 ? size - kDnsHeaderSize : kDnsMaxName + 4;
    memcpy(query + kDnsHeaderSize, data + kDnsHeaderSize, rest);
    query_size = kDnsHeaderSize + rest;
  } else {
    query_size = BuildDnsQuery(size > 1 ? GetBe16(data) : 0, "timesrv", 7, "example", 7, query, sizeof query);
  }
  const DnsAnswer answer = ParseDnsReply(reply.get(), size, query, query_size);
  if (memcmp(reply.get(), data, size) != 0) abort();
  if (answer.verdict == DnsVerdict::kAddress) {
    uint8_t address[4];
    PutBe32(address, answer.address);
    if (size < kDnsHeaderSize || GetBe16(data) != GetBe16(query) || memmem(data, size, address, 4) == nullptr)
      abort();
  }
  if ((DnsVerdictError(answer.verdict) == 0) != (answer.verdict == DnsVerdict::kAddress)) abort();
  return 0;
}
