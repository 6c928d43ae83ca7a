#include "protocol/dhcp.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "protocol/big_endian.h"

namespace protocol {
namespace {

constexpr MacAddress kOurMac = {{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}};
constexpr MacAddress kServerMac = {{0x52, 0x55, 0x0A, 0x00, 0x02, 0x02}};
// Hardware address, transaction number, seconds. The number has four different bytes, so a
// byte-order mistake would show in the comparisons below.
constexpr DhcpClient kClient = {kOurMac, 0x3903F326, 4};
constexpr Ipv4Address kOffered = MakeIpv4(10, 0, 2, 15);
constexpr Ipv4Address kServer = MakeIpv4(10, 0, 2, 2);

using Bytes = std::vector<uint8_t>;

// Takes the left side by value and appends to that copy, so chains such as Type(...) + Usual() +
// kEnd leave their named parts untouched.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The length byte is taken from the value itself. A case such as the 3-byte mask is therefore
// framed correctly and fails only because its code does not allow that length.
Bytes Option(uint8_t code, Bytes value) {
  return Bytes{code, static_cast<uint8_t>(value.size())} + value;
}
Bytes Address(Ipv4Address a) {
  return {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
          static_cast<uint8_t>(a)};
}
const Bytes kEnd = {kDhcpOptionEnd};

Bytes Type(uint8_t type) {
  return Option(kDhcpOptionMessageType, {type});
}
Bytes ServerId(Ipv4Address a = kServer) {
  return Option(kDhcpOptionServerId, Address(a));
}
// The options of a usual offer, as a slirp-like server gives them, without the type and the end.
Bytes Usual() {
  // The type is left to the caller, so that the same options serve an offer, an ACK, a message of
  // the wrong type or one with no type.
  return ServerId() + Option(kDhcpOptionSubnetMask, Address(MakeIpv4(255, 255, 255, 0))) +
         Option(kDhcpOptionRouter, Address(kServer)) +
         Option(kDhcpOptionDnsServer, Address(MakeIpv4(10, 0, 2, 3))) +
         Option(kDhcpOptionLeaseTime, Address(86400));
}

// A server's message to kClient: BOOTREPLY with our xid and chaddr, yiaddr, the cookie, then `options`.
// `sname` and `file` fill the two BOOTP fields from their start.
Bytes Reply(const Bytes& options, Ipv4Address yiaddr = kOffered, const Bytes& file = {},
            const Bytes& sname = {}) {
  // Exactly the fixed part, all zero; the options are appended at the end, so the message is as
  // long as they make it, with no padding after them.
  Bytes m(kDhcpOptionsOffset, 0);
  m[0] = kBootReply;
  m[1] = kDhcpHardwareEthernet;
  m[2] = kMacAddressSize;
  PutBe32(&m[4], kClient.xid);
  PutBe32(&m[16], yiaddr);
  // Filled in as a server would; the parser takes the server from its option and does not read
  // this.
  PutBe32(&m[20], kServer);  // siaddr
  PutMac(&m[28], kOurMac);
  std::copy(sname.begin(), sname.end(), m.begin() + kDhcpSnameOffset);
  std::copy(file.begin(), file.end(), m.begin() + kDhcpFileOffset);
  PutBe32(&m[kDhcpCookieOffset], kDhcpMagicCookie);
  return m + options;
}

// Works on a copy, so one good message can be the base for many cases.
Bytes Changed(Bytes m, size_t offset, uint8_t value) {
  m[offset] = value;
  return m;
}

DhcpVerdict Parse(const Bytes& m, DhcpLease* lease) {
  return ParseDhcpReply(kClient, m.data(), m.size(), lease);
}

TEST(DhcpReply, TakesTheOptionsOfAnOfferAndAnAck) {
  DhcpLease lease;
  ASSERT_EQ(Parse(Reply(Type(kDhcpOffer) + Usual() + kEnd), &lease), DhcpVerdict::kAccept);
  EXPECT_EQ(lease.type, kDhcpOffer);
  EXPECT_EQ(lease.address, kOffered);
  EXPECT_EQ(lease.server, kServer);
  EXPECT_EQ(lease.mask, MakeIpv4(255, 255, 255, 0));
  EXPECT_EQ(lease.router, kServer);
  EXPECT_EQ(lease.dns, MakeIpv4(10, 0, 2, 3));
  EXPECT_EQ(lease.lease_seconds, 86400u);
  EXPECT_TRUE(lease.lease_given);

  // Of several routers and DNS servers the first; options we do not use, pads, and bytes after the end are
  // passed over; an option given twice counts once, the first time.
  const Bytes ack =
      Type(kDhcpAck) + Bytes{kDhcpOptionPad, kDhcpOptionPad} + ServerId() + Option(12, {'d', 'o', 's'}) +
      Option(kDhcpOptionRouter, Address(MakeIpv4(10, 0, 2, 1)) + Address(kServer)) +
      Option(kDhcpOptionDnsServer, Address(MakeIpv4(10, 0, 2, 4)) + Address(MakeIpv4(10, 0, 2, 3))) +
      Option(kDhcpOptionLeaseTime, Address(kDhcpLeaseInfinite)) +
      Option(kDhcpOptionRouter, Address(MakeIpv4(10, 0, 2, 9))) + kEnd + Bytes{1, 4, 0, 0};
  ASSERT_EQ(Parse(Reply(ack), &lease), DhcpVerdict::kAccept);
  EXPECT_EQ(lease.type, kDhcpAck);
  EXPECT_EQ(lease.router, MakeIpv4(10, 0, 2, 1));
  EXPECT_EQ(lease.dns, MakeIpv4(10, 0, 2, 4));
  EXPECT_EQ(lease.mask, 0u);  // not given (the bytes after the end are not an option)
  EXPECT_EQ(lease.lease_seconds, kDhcpLeaseInfinite);
  EXPECT_TRUE(lease.lease_given);

  // A NAK needs only its type and its server; it gives no address.
  ASSERT_EQ(Parse(Reply(Type(kDhcpNak) + ServerId() + kEnd, 0), &lease), DhcpVerdict::kAccept);
  EXPECT_EQ(lease.type, kDhcpNak);
  EXPECT_EQ(lease.address, 0u);
  EXPECT_FALSE(lease.lease_given);
}

// Each step places the message type differently, so the verdict tells which fields were read. In
// the last step only sname holds a type; kBadMessageType there shows that the overload value in
// the file field did not lead to it.
TEST(DhcpReply, FollowsTheOverloadOptionIntoFileThenSname) {
  DhcpLease lease;
  // Options field: overload both; file: the type and server; sname: the mask, then a second type that the
  // file's comes before.
  const Bytes file = Type(kDhcpAck) + ServerId() + kEnd;
  const Bytes sname =
      Option(kDhcpOptionSubnetMask, Address(MakeIpv4(255, 255, 0, 0))) + Type(kDhcpOffer) + kEnd;
  // 3 sets both bits. The type comes from file, which is walked first, and the mask can come only
  // from sname, so both were read in that order.
  ASSERT_EQ(Parse(Reply(Option(kDhcpOptionOverload, {3}) + kEnd, kOffered, file, sname), &lease),
            DhcpVerdict::kAccept);
  EXPECT_EQ(lease.type, kDhcpAck);
  EXPECT_EQ(lease.server, kServer);
  EXPECT_EQ(lease.mask, MakeIpv4(255, 255, 0, 0));

  // Without the overload option those fields are a file name and a server name, not options.
  EXPECT_EQ(Parse(Reply(kEnd, kOffered, file, sname), &lease), DhcpVerdict::kBadMessageType);
  // Overload 1 reads the file field only.
  ASSERT_EQ(Parse(Reply(Option(kDhcpOptionOverload, {1}) + kEnd, kOffered, file, sname), &lease),
            DhcpVerdict::kAccept);
  EXPECT_EQ(lease.mask, 0u);
  // An overload option inside the file field is not followed again.
  EXPECT_EQ(Parse(Reply(Option(kDhcpOptionOverload, {1}) + kEnd, kOffered,
                        Option(kDhcpOptionOverload, {2}) + ServerId() + kEnd, Type(kDhcpOffer) + kEnd),
                  &lease),
            DhcpVerdict::kBadMessageType);
}

TEST(DhcpReply, RefusesEveryFaultyOrForeignMessage) {
  // Accepted as it stands, which the first case confirms; the changed copies below therefore fail
  // by their change alone.
  const Bytes good = Reply(Type(kDhcpOffer) + Usual() + kEnd);
  // An option that runs one byte past the file field, although the message goes on after it.
  Bytes past_file(kDhcpFileSize - 2, kDhcpOptionPad);
  // Code and length take the last two bytes of the field, which leaves none for the four bytes of
  // value. The walk has to stop at the field's bound and not at the message's.
  past_file = past_file + Bytes{kDhcpOptionRouter, 4};
  struct Case {
    const char* what;
    Bytes message;
    DhcpVerdict verdict;
  };
  // In the changed copies, offset 7 is the last byte of the transaction number (0x26 becomes 0x27)
  // and 33 = 28 + 5 the last byte of the hardware address (0x30 becomes 0x31), so a comparison
  // that leaves out the final byte is caught. Where a message has several faults, the verdict
  // follows the parser's order: options, type, server, addresses.
  const Case cases[] = {
      {"good", good, DhcpVerdict::kAccept},
      {"no end option, the last option ending with the message", Reply(Type(kDhcpOffer) + Usual()),
       DhcpVerdict::kAccept},
      {"shorter than the cookie's end", Bytes(good.begin(), good.begin() + kDhcpOptionsOffset - 1),
       DhcpVerdict::kTruncated},
      {"a request (op 1)", Changed(good, 0, kBootRequest), DhcpVerdict::kNotReply},
      {"hardware type 6", Changed(good, 1, 6), DhcpVerdict::kBadHardware},
      {"hardware length 16", Changed(good, 2, 16), DhcpVerdict::kBadHardware},
      {"another transaction", Changed(good, 7, 0x27), DhcpVerdict::kNotOurs},
      {"another station's hardware address", Changed(good, 33, 0x31), DhcpVerdict::kNotOurs},
      {"a BOOTP reply: no cookie", Changed(good, kDhcpCookieOffset, 0), DhcpVerdict::kBadCookie},
      {"an option one byte longer than what is left",
       Reply(Type(kDhcpOffer) + ServerId() + Bytes{kDhcpOptionRouter, 4, 10, 0, 2}),
       DhcpVerdict::kBadOptions},
      {"an option code with no length byte", Reply(Type(kDhcpOffer) + ServerId() + Bytes{12}),
       DhcpVerdict::kBadOptions},
      {"a subnet mask of 3 bytes", Reply(Type(kDhcpOffer) + ServerId() + Option(1, {255, 255, 255}) + kEnd),
       DhcpVerdict::kBadOptions},
      {"a message type of 2 bytes", Reply(Option(kDhcpOptionMessageType, {2, 2}) + ServerId() + kEnd),
       DhcpVerdict::kBadOptions},
      {"a router list of 5 bytes",
       Reply(Type(kDhcpOffer) + ServerId() + Option(kDhcpOptionRouter, Address(kServer) + Bytes{1}) + kEnd),
       DhcpVerdict::kBadOptions},
      {"an empty DNS server list",
       Reply(Type(kDhcpOffer) + ServerId() + Option(kDhcpOptionDnsServer, {}) + kEnd),
       DhcpVerdict::kBadOptions},
      {"a lease time of 2 bytes",
       Reply(Type(kDhcpOffer) + ServerId() + Option(kDhcpOptionLeaseTime, {1, 0}) + kEnd),
       DhcpVerdict::kBadOptions},
      {"overload 4", Reply(Type(kDhcpOffer) + ServerId() + Option(kDhcpOptionOverload, {4}) + kEnd),
       DhcpVerdict::kBadOptions},
      {"an option past the end of the file field",
       Reply(Type(kDhcpOffer) + ServerId() + Option(kDhcpOptionOverload, {1}) + kEnd, kOffered, past_file) +
           Bytes(16, 0),
       DhcpVerdict::kBadOptions},
      {"no message type", Reply(Usual() + kEnd), DhcpVerdict::kBadMessageType},
      {"a DISCOVER", Reply(Type(kDhcpDiscover) + Usual() + kEnd), DhcpVerdict::kBadMessageType},
      {"a REQUEST", Reply(Type(kDhcpRequest) + Usual() + kEnd), DhcpVerdict::kBadMessageType},
      {"type 9", Reply(Type(9) + Usual() + kEnd), DhcpVerdict::kBadMessageType},
      {"no server identifier", Reply(Type(kDhcpOffer) + kEnd), DhcpVerdict::kNoServerId},
      {"a NAK with no server identifier", Reply(Type(kDhcpNak) + kEnd, 0), DhcpVerdict::kNoServerId},
      {"server identifier 0.0.0.0", Reply(Type(kDhcpOffer) + ServerId(0) + kEnd), DhcpVerdict::kNoServerId},
      {"no address offered", Reply(Type(kDhcpOffer) + Usual() + kEnd, 0), DhcpVerdict::kBadAddress},
      {"the broadcast address offered", Reply(Type(kDhcpOffer) + Usual() + kEnd, kIpv4Broadcast),
       DhcpVerdict::kBadAddress},
      {"a loopback address acked", Reply(Type(kDhcpAck) + Usual() + kEnd, MakeIpv4(127, 0, 0, 1)),
       DhcpVerdict::kBadAddress},
      {"a mask with a hole",
       Reply(Type(kDhcpOffer) + ServerId() + Option(kDhcpOptionSubnetMask, Address(0xFF00FF00u)) + kEnd),
       DhcpVerdict::kBadAddress},
      {"a mask of 0", Reply(Type(kDhcpOffer) + ServerId() + Option(kDhcpOptionSubnetMask, Address(0)) + kEnd),
       DhcpVerdict::kBadAddress},
      {"router 0.0.0.0", Reply(Type(kDhcpOffer) + ServerId() + Option(kDhcpOptionRouter, Address(0)) + kEnd),
       DhcpVerdict::kBadAddress},
      {"a multicast DNS server",
       Reply(Type(kDhcpAck) + ServerId() + Option(kDhcpOptionDnsServer, Address(MakeIpv4(224, 0, 0, 251))) +
             kEnd),
       DhcpVerdict::kBadAddress},
  };
  for (const Case& c : cases) {
    DhcpLease lease;
    EXPECT_EQ(Parse(c.message, &lease), c.verdict) << c.what;
  }
}

// The value of `code` in a client message's options field, or nothing.
Bytes FindOption(const uint8_t* message, uint8_t code) {
  // Expects a well-formed message, as the builders make it. Goes from one option to the next by
  // stepping over 2 + length bytes, so a value byte that happens to equal `code` is not mistaken
  // for an option.
  for (size_t at = kDhcpOptionsOffset; at < kDhcpClientMessageSize && message[at] != kDhcpOptionEnd;) {
    if (message[at] == kDhcpOptionPad) {
      ++at;
      continue;
    }
    const size_t length = message[at + 1];
    if (message[at] == code) return Bytes(message + at + 2, message + at + 2 + length);
    at += 2 + length;
  }
  return {};
}

TEST(DhcpClientMessages, DiscoverAndRequestCarryWhatAServerNeeds) {
  // One byte more than a message, to hold a mark that the builder must leave alone.
  uint8_t out[kDhcpClientMessageSize + 1];
  memset(out, 0xEE, sizeof out);
  EXPECT_EQ(BuildDhcpDiscover(kClient, out, kDhcpClientMessageSize - 1), 0u);
  ASSERT_EQ(BuildDhcpDiscover(kClient, out, sizeof out), kDhcpClientMessageSize);
  EXPECT_EQ(out[kDhcpClientMessageSize], 0xEE);
  // Operation, hardware type and length, hops, the transaction number high byte first, 4 seconds,
  // and flags 0x8000, the request for broadcast replies.
  const uint8_t fixed[] = {kBootRequest, 1, 6, 0, 0x39, 0x03, 0xF3, 0x26, 0, 4, 0x80, 0};
  EXPECT_EQ(memcmp(out, fixed, sizeof fixed), 0);
  for (size_t i = 12; i < 28; ++i) EXPECT_EQ(out[i], 0) << i;  // ciaddr, yiaddr, siaddr, giaddr
  EXPECT_EQ(memcmp(out + 28, kOurMac.bytes, 6), 0);
  // The ten unused bytes of the hardware address field, then sname and file.
  for (size_t i = 34; i < kDhcpCookieOffset; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(GetBe32(out + kDhcpCookieOffset), kDhcpMagicCookie);
  EXPECT_EQ(FindOption(out, kDhcpOptionMessageType), Bytes{kDhcpDiscover});
  EXPECT_EQ(FindOption(out, kDhcpOptionClientId), (Bytes{1, 0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}));
  EXPECT_EQ(FindOption(out, kDhcpOptionMaxMessageSize), (Bytes{0x02, 0x40}));
  EXPECT_EQ(FindOption(out, kDhcpOptionParameterList), (Bytes{1, 3, 6, 51}));
  // A DISCOVER goes to all servers and must not single one out.
  EXPECT_EQ(FindOption(out, kDhcpOptionServerId), Bytes{});

  // The offer comes out of the parser, so this follows the path from a server's reply to the
  // client's REQUEST. `out` still holds the DISCOVER, which the builder has to clear.
  DhcpLease offer;
  ASSERT_EQ(Parse(Reply(Type(kDhcpOffer) + Usual() + kEnd), &offer), DhcpVerdict::kAccept);
  ASSERT_EQ(BuildDhcpRequest(kClient, offer, out, sizeof out), kDhcpClientMessageSize);
  EXPECT_EQ(GetBe32(out + 4), kClient.xid);
  EXPECT_EQ(GetBe32(out + 12), 0u);  // ciaddr: not ours yet
  EXPECT_EQ(FindOption(out, kDhcpOptionMessageType), Bytes{kDhcpRequest});
  EXPECT_EQ(FindOption(out, kDhcpOptionRequestedAddress), Address(kOffered));
  EXPECT_EQ(FindOption(out, kDhcpOptionServerId), Address(kServer));
}

TEST(DhcpFrames, ClientFramesAreBroadcastUdpFromPort68ToPort67) {
  uint8_t frame[kDhcpClientFrameSize];
  EXPECT_EQ(BuildDhcpDiscoverFrame(kClient, 7, frame, sizeof frame - 1), 0u);
  ASSERT_EQ(BuildDhcpDiscoverFrame(kClient, 7, frame, sizeof frame), kDhcpClientFrameSize);
  EthernetFrame ethernet;
  ASSERT_EQ(ParseEthernetFrame(frame, sizeof frame, &ethernet), EthernetVerdict::kAccept);
  EXPECT_TRUE(SameMac(ethernet.destination, kBroadcastMac));
  EXPECT_TRUE(SameMac(ethernet.source, kOurMac));
  EXPECT_EQ(ethernet.type, kEtherTypeIpv4);
  Ipv4Packet ip;
  UdpDatagram udp;
  ASSERT_EQ(ParseIpv4(ethernet.payload, ethernet.payload_size, &ip), Ipv4Verdict::kAccept);
  ASSERT_EQ(ParseUdp(ip, &udp), Ipv4Verdict::kAccept);  // checksums right
  EXPECT_EQ(ip.identification, 7);
  EXPECT_EQ(udp.source.address, 0u);
  EXPECT_EQ(udp.source.port, kDhcpClientPort);
  EXPECT_EQ(udp.destination.address, kIpv4Broadcast);
  EXPECT_EQ(udp.destination.port, kDhcpServerPort);
  ASSERT_EQ(udp.payload_size, kDhcpClientMessageSize);
  uint8_t message[kDhcpClientMessageSize];
  BuildDhcpDiscover(kClient, message, sizeof message);
  EXPECT_EQ(memcmp(udp.payload, message, sizeof message), 0);

  DhcpLease offer = {kDhcpOffer, kOffered, kServer, 0, 0, 0, 0, false};
  ASSERT_EQ(BuildDhcpRequestFrame(kClient, offer, 8, frame, sizeof frame), kDhcpClientFrameSize);
  ASSERT_EQ(ParseIpv4(frame + kEthernetHeaderSize, sizeof frame - kEthernetHeaderSize, &ip),
            Ipv4Verdict::kAccept);
  ASSERT_EQ(ParseUdp(ip, &udp), Ipv4Verdict::kAccept);
  EXPECT_EQ(FindOption(udp.payload, kDhcpOptionRequestedAddress), Address(kOffered));
}

// A server's frame to `destination` carrying `message` from `source_port` to `destination_port`.
Bytes ServerFrame(const Bytes& message, const MacAddress& destination = kBroadcastMac,
                  uint16_t source_port = kDhcpServerPort, uint16_t destination_port = kDhcpClientPort) {
  Bytes frame(kEthernetHeaderSize + kUdpPacketOverhead + message.size());
  PutEthernetHeader(destination, kServerMac, kEtherTypeIpv4, frame.data(), frame.size());
  const size_t size =
      BuildUdpPacket({kServer, source_port}, {kIpv4Broadcast, destination_port}, 1, message.data(),
                     message.size(), frame.data() + kEthernetHeaderSize, frame.size() - kEthernetHeaderSize);
  // EXPECT and not ASSERT, since an ASSERT can only stand in a function that returns void.
  EXPECT_NE(size, 0u);
  return frame;
}

TEST(DhcpFrames, ReplyFramesAreCheckedDownToTheMessage) {
  const Bytes offer = Reply(Type(kDhcpOffer) + Usual() + kEnd);
  Bytes bad_checksum = ServerFrame(offer);
  // The last byte is changed after the checksum was computed, so the datagram no longer agrees
  // with it.
  bad_checksum.back() ^= 1;
  Bytes arp = ServerFrame(offer);
  // Byte 13 is the low half of the EtherType: 0x0800 becomes 0x0806.
  arp[13] = 0x06;
  const MacAddress someone = {{0x02, 0, 0, 0, 0, 9}};
  struct Case {
    const char* what;
    Bytes frame;
    DhcpVerdict verdict;
  };
  // Whatever fails below the DHCP message comes out as the one verdict kNotDhcp. The last row is
  // changed before it is framed, so its checksums are right and the message's own verdict comes
  // through. 13 bytes is one short of an Ethernet header.
  const Case cases[] = {
      {"broadcast", ServerFrame(offer), DhcpVerdict::kAccept},
      {"to our hardware address", ServerFrame(offer, kOurMac), DhcpVerdict::kAccept},
      {"to another station", ServerFrame(offer, someone), DhcpVerdict::kNotDhcp},
      {"from port 68", ServerFrame(offer, kBroadcastMac, kDhcpClientPort), DhcpVerdict::kNotDhcp},
      {"to port 67", ServerFrame(offer, kBroadcastMac, kDhcpServerPort, kDhcpServerPort),
       DhcpVerdict::kNotDhcp},
      {"a damaged datagram", bad_checksum, DhcpVerdict::kNotDhcp},
      {"not IPv4", arp, DhcpVerdict::kNotDhcp},
      {"too short for Ethernet", Bytes(13, 0), DhcpVerdict::kNotDhcp},
      {"another transaction's", ServerFrame(Changed(offer, 4, 0)), DhcpVerdict::kNotOurs},
  };
  for (const Case& c : cases) {
    DhcpLease lease;
    EXPECT_EQ(ParseDhcpFrame(kClient, c.frame.data(), c.frame.size(), &lease), c.verdict) << c.what;
  }
}

TEST(DhcpExchange, RepliesMeanWhatTheStateOfTheClientMakesThem) {
  const DhcpLease offer = {kDhcpOffer, kOffered, kServer, 0, 0, 0, 0, false};
  const DhcpLease ack = {kDhcpAck, kOffered, kServer, 0, 0, 0, 0, false};
  DhcpLease other_server_ack = ack;
  other_server_ack.server = MakeIpv4(10, 0, 2, 4);
  DhcpLease other_address_ack = ack;
  other_address_ack.address = MakeIpv4(10, 0, 2, 16);
  const DhcpLease nak = {kDhcpNak, 0, kServer, 0, 0, 0, 0, false};
  DhcpLease other_server_nak = nak;
  other_server_nak.server = MakeIpv4(10, 0, 2, 4);
  struct Case {
    const char* what;
    DhcpLease reply;
    bool requesting;
    DhcpEvent event;
  };
  const Case cases[] = {
      {"an offer while selecting", offer, false, DhcpEvent::kOffer},
      {"an ack while selecting", ack, false, DhcpEvent::kIgnore},
      {"a nak while selecting", nak, false, DhcpEvent::kIgnore},
      {"the ack", ack, true, DhcpEvent::kBound},
      {"another offer while requesting", offer, true, DhcpEvent::kIgnore},
      {"another server's ack", other_server_ack, true, DhcpEvent::kIgnore},
      {"an ack for another address", other_address_ack, true, DhcpEvent::kIgnore},
      {"the nak", nak, true, DhcpEvent::kRefused},
      {"another server's nak", other_server_nak, true, DhcpEvent::kIgnore},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyDhcpReply(c.reply, c.requesting, offer), c.event) << c.what;
}

TEST(DhcpExchange, AnOfferOrAckThatCannotConfigureUsIsDropped) {
  constexpr Ipv4Address k24 = 0xFFFFFF00u;
  struct Case {
    const char* what;
    Ipv4Address address, mask, router;
    Ipv4ConfigFault fault;
  };
  const Case cases[] = {
      {"router off the subnet", kOffered, k24, MakeIpv4(10, 0, 3, 1), Ipv4ConfigFault::kRouter},
      {"router the broadcast address", kOffered, k24, MakeIpv4(10, 0, 2, 255), Ipv4ConfigFault::kRouter},
      {"/32 with a router", kOffered, 0xFFFFFFFFu, kServer, Ipv4ConfigFault::kRouter},
      {"/31 with the router outside", kOffered, 0xFFFFFFFEu, kServer, Ipv4ConfigFault::kRouter},
      {"the network address", MakeIpv4(10, 0, 2, 0), k24, kServer, Ipv4ConfigFault::kAddress},
      {"the broadcast address, class mask", MakeIpv4(192, 168, 1, 255), 0, 0, Ipv4ConfigFault::kAddress},
  };
  for (const Case& c : cases) {
    const DhcpLease offer = {kDhcpOffer, c.address, kServer, c.mask, c.router, 0, 0, false};
    DhcpProgress progress;
    EXPECT_EQ(progress.Take(offer), DhcpEvent::kUnusable) << c.what;
    EXPECT_FALSE(progress.requesting()) << c.what;
    EXPECT_EQ(progress.fault(), c.fault) << c.what;
    // Nor an ACK that says so of the address a good offer gave.
    const DhcpLease good = {kDhcpOffer, c.address, kServer, k24, kServer, 0, 0, false};
    DhcpLease ack = offer;
    ack.type = kDhcpAck;
    EXPECT_EQ(ClassifyDhcpReply(ack, true, good), DhcpEvent::kUnusable) << c.what;
  }
}

TEST(DhcpExchange, GivesUpAfterThreeNaksAndCountsThem) {
  const DhcpLease offer = {kDhcpOffer, kOffered, kServer, 0xFFFFFF00u, kServer, 0, 0, false};
  const DhcpLease nak = {kDhcpNak, 0, kServer, 0, 0, 0, 0, false};
  DhcpProgress progress;
  for (uint8_t n = 1; n <= DhcpProgress::kMaxRefusals; ++n) {
    ASSERT_FALSE(progress.GaveUp());
    EXPECT_EQ(progress.Take(nak), DhcpEvent::kIgnore);  // not while selecting
    ASSERT_EQ(progress.Take(offer), DhcpEvent::kOffer);
    EXPECT_TRUE(progress.requesting());
    EXPECT_EQ(progress.offer().address, kOffered);
    ASSERT_EQ(progress.Take(nak), DhcpEvent::kRefused);
    EXPECT_FALSE(progress.requesting());
    EXPECT_EQ(progress.refusals(), n);
  }
  EXPECT_TRUE(progress.GaveUp());
  EXPECT_EQ(DhcpProgress::kMaxRefusals, 3);
  EXPECT_EQ(progress.fault(), Ipv4ConfigFault::kNone);
}

TEST(DhcpExchange, ConfigurationFromTheAckWithAClassMaskWhenNoneIsGiven) {
  const DhcpLease ack = {
      kDhcpAck, kOffered, kServer, MakeIpv4(255, 255, 255, 0), kServer, MakeIpv4(10, 0, 2, 3), 86400, true};
  const Ipv4Config config = DhcpConfig(ack);
  EXPECT_EQ(config.address, kOffered);
  EXPECT_EQ(config.mask, MakeIpv4(255, 255, 255, 0));
  EXPECT_EQ(config.router, kServer);
  EXPECT_EQ(config.dns, MakeIpv4(10, 0, 2, 3));
  struct Case {
    Ipv4Address address, mask;
  };
  for (const Case& c : {Case{MakeIpv4(10, 0, 2, 15), 0xFF000000u}, Case{MakeIpv4(172, 16, 0, 5), 0xFFFF0000u},
                        Case{MakeIpv4(192, 168, 1, 5), 0xFFFFFF00u}}) {
    DhcpLease no_mask = ack;
    no_mask.address = c.address;
    no_mask.mask = 0;
    EXPECT_EQ(DhcpConfig(no_mask).mask, c.mask) << std::hex << c.address;
  }
}

}  // namespace
}  // namespace protocol
