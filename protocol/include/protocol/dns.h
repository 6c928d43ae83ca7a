// DNS (RFC 1035) for one name's IPv4 address: the query (one question, type A, class IN, recursion
// desired) and the reply checked against it: ID and question, RCODE, answers of class IN and type A taken,
// CNAME chains followed within the reply, compression pointers bounded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol/ipv4.h"

namespace protocol {

inline constexpr uint16_t kDnsPort = 53;
inline constexpr size_t kDnsHeaderSize = 12;
inline constexpr size_t kDnsMaxLabel = 63;
inline constexpr size_t kDnsMaxName = 255;  // on the wire, length bytes and the final 0 included
inline constexpr size_t kDnsMaxUdpMessage = 512;
// The largest query BuildDnsQuery writes: header, the longest name, type and class.
inline constexpr size_t kDnsMaxQuery = kDnsHeaderSize + kDnsMaxName + 4;
inline constexpr uint16_t kDnsTypeA = 1;
inline constexpr uint16_t kDnsTypeCname = 5;
inline constexpr uint16_t kDnsClassIn = 1;
inline constexpr uint8_t kDnsRcodeNameError = 3;  // NXDOMAIN
// CNAMEs followed in one reply before it is given up.
inline constexpr int kDnsMaxCnameChain = 8;

// The query for the A record of `name` (`length` bytes, labels between dots, one trailing dot allowed),
// with "." and `suffix` appended when the name holds no dot (suffix may be null or empty). Returns its size,
// or 0 when a label is empty or longer than 63, the whole longer than 255, or it does not fit `capacity`.
size_t BuildDnsQuery(uint16_t id, const char* name, size_t length, const char* suffix, size_t suffix_length,
                     uint8_t* out, size_t capacity);

enum class DnsVerdict : uint8_t {
  kAddress,        // the name's address
  kDrop,           // not the answer to our query (short, not a response, other ID or question): keep waiting
  kNotFound,       // NXDOMAIN, or no address in the answer (none, only other types, a chain that ends)
  kServerFailure,  // the server could not answer (SERVFAIL, REFUSED, another RCODE, a truncated answer)
  kBadAnswer,      // the answer to our question, but malformed past the question
};

struct DnsAnswer {
  DnsVerdict verdict;
  Ipv4Address address;  // for kAddress: the first A record of the name at the end of the chain
};

// `query` is the query sent (as BuildDnsQuery wrote it); the reply must carry its ID and its question.
DnsAnswer ParseDnsReply(const uint8_t* reply, size_t size, const uint8_t* query, size_t query_size);

// The error number a final verdict leaves the lookup with, as the stand-in's resolver gives them: 0 for
// kAddress; 53 (kTransportNameNotFound) for a name the server says has no address, and for kDrop, which is
// never final (a lookup that gets only drops has had no answer); 121 (kTransportNoAnswer) for a server that
// could not answer or answered garbage, which says nothing of the name.
uint16_t DnsVerdictError(DnsVerdict verdict);

}  // namespace protocol
