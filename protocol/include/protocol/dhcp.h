// The client side of DHCP (RFC 2131, options from RFC 2132) for a station on Ethernet that has no address
// yet: DISCOVER, the REQUEST for an OFFER, and the server's OFFER, ACK or NAK checked field by field
// (operation, hardware type and length, our transaction and hardware address, the magic cookie, every
// option bounded by its field, the overload option followed) before the address, subnet mask, router,
// DNS server, lease time and server identifier are taken.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol/ethernet.h"
#include "protocol/ipv4.h"
#include "protocol/route.h"

namespace protocol {

inline constexpr uint16_t kDhcpServerPort = 67;
inline constexpr uint16_t kDhcpClientPort = 68;
inline constexpr uint8_t kBootRequest = 1;
inline constexpr uint8_t kBootReply = 2;
inline constexpr uint8_t kDhcpHardwareEthernet = 1;
inline constexpr uint16_t kDhcpFlagBroadcast = 0x8000;
inline constexpr uint32_t kDhcpMagicCookie = 0x63825363;
// op to file: the BOOTP message, then the magic cookie and the options.
inline constexpr size_t kDhcpSnameOffset = 44;
inline constexpr size_t kDhcpSnameSize = 64;
inline constexpr size_t kDhcpFileOffset = 108;
inline constexpr size_t kDhcpFileSize = 128;
inline constexpr size_t kDhcpCookieOffset = 236;
inline constexpr size_t kDhcpOptionsOffset = 240;
// What the client sends: padded to BOOTP's 300 bytes, below which some relays and servers drop a message.
inline constexpr size_t kDhcpClientMessageSize = 300;
// The largest message we say we take (option 57): the least a client may say, and all that QREDIR keeps.
inline constexpr uint16_t kDhcpMaxMessageSize = 576;
inline constexpr size_t kDhcpFrameOverhead = kEthernetHeaderSize + kUdpPacketOverhead;
inline constexpr size_t kDhcpClientFrameSize = kDhcpFrameOverhead + kDhcpClientMessageSize;

// Message types (option 53).
inline constexpr uint8_t kDhcpDiscover = 1;
inline constexpr uint8_t kDhcpOffer = 2;
inline constexpr uint8_t kDhcpRequest = 3;
inline constexpr uint8_t kDhcpAck = 5;
inline constexpr uint8_t kDhcpNak = 6;

// Option codes.
inline constexpr uint8_t kDhcpOptionPad = 0;
inline constexpr uint8_t kDhcpOptionSubnetMask = 1;
inline constexpr uint8_t kDhcpOptionRouter = 3;
inline constexpr uint8_t kDhcpOptionDnsServer = 6;
inline constexpr uint8_t kDhcpOptionRequestedAddress = 50;
inline constexpr uint8_t kDhcpOptionLeaseTime = 51;
inline constexpr uint8_t kDhcpOptionOverload = 52;
inline constexpr uint8_t kDhcpOptionMessageType = 53;
inline constexpr uint8_t kDhcpOptionServerId = 54;
inline constexpr uint8_t kDhcpOptionParameterList = 55;
inline constexpr uint8_t kDhcpOptionMaxMessageSize = 57;
inline constexpr uint8_t kDhcpOptionClientId = 61;
inline constexpr uint8_t kDhcpOptionEnd = 255;
// Option 52's values: which of the two BOOTP fields hold more options.
inline constexpr uint8_t kDhcpOverloadFile = 1;
inline constexpr uint8_t kDhcpOverloadSname = 2;

inline constexpr uint32_t kDhcpLeaseInfinite = 0xFFFFFFFF;

// One exchange of a client: its hardware address, the transaction id (fresh and unpredictable for each
// exchange: a reply must carry it), and the seconds since the exchange began.
struct DhcpClient {
  MacAddress mac;
  uint32_t xid;
  uint16_t seconds;
};

// What a server's OFFER, ACK or NAK said. Options not given are 0; of several routers or DNS servers the
// first is taken; of an option given twice, the first.
struct DhcpLease {
  uint8_t type;            // kDhcpOffer, kDhcpAck or kDhcpNak
  Ipv4Address address;     // yiaddr: ours (0 in a NAK)
  Ipv4Address server;      // option 54, the server's identifier, always present
  Ipv4Address mask;        // option 1
  Ipv4Address router;      // option 3
  Ipv4Address dns;         // option 6
  uint32_t lease_seconds;  // option 51; kDhcpLeaseInfinite: for ever
  bool lease_given;        // option 51 was there
};

// The messages (UDP payloads), kDhcpClientMessageSize bytes; 0 when `capacity` is smaller. Both ask for
// replies by broadcast (we cannot take unicast before we have the address) and for options 1, 3, 6, 51.
size_t BuildDhcpDiscover(const DhcpClient& client, uint8_t* out, size_t capacity);
// The REQUEST that takes `offer`: its address (option 50) from its server (option 54).
size_t BuildDhcpRequest(const DhcpClient& client, const DhcpLease& offer, uint8_t* out, size_t capacity);

// The same in whole frames: from 0.0.0.0:68 to 255.255.255.255:67, broadcast from client.mac, with IPv4
// identification `ip_id`. kDhcpClientFrameSize bytes, or 0 when `capacity` is smaller.
size_t BuildDhcpDiscoverFrame(const DhcpClient& client, uint16_t ip_id, uint8_t* out, size_t capacity);
size_t BuildDhcpRequestFrame(const DhcpClient& client, const DhcpLease& offer, uint16_t ip_id, uint8_t* out,
                             size_t capacity);

enum class DhcpVerdict : uint8_t {
  kAccept,
  kNotDhcp,         // (frames) not IPv4/UDP from port 67 to port 68 in a frame to us or to all
  kTruncated,       // shorter than the BOOTP message and the cookie
  kNotReply,        // op not BOOTREPLY
  kBadHardware,     // htype not Ethernet or hlen not 6
  kNotOurs,         // another transaction id or client hardware address
  kBadCookie,       // no magic cookie: a plain BOOTP reply
  kBadOptions,      // an option past the end of its field, a bad overload value, a known option of a wrong
                    // length
  kBadMessageType,  // no message type, or one a server does not send a client (only OFFER, ACK, NAK)
  kNoServerId,      // option 54 missing, or not an address a server can have
  kBadAddress,      // in an OFFER or ACK: an address, router or DNS server that is not unicast, a subnet
                    // mask that is 0 or not contiguous
};

// A server's message (the UDP payload) to `client`. The options field is read up to its end option (or the
// field's end), then the file field and the sname field if option 52 says so.
DhcpVerdict ParseDhcpReply(const DhcpClient& client, const uint8_t* message, size_t size, DhcpLease* lease);
// The same from a received Ethernet frame, its IPv4 and UDP headers checked first.
DhcpVerdict ParseDhcpFrame(const DhcpClient& client, const uint8_t* frame, size_t size, DhcpLease* lease);

// What a checked reply means to a client that has sent a DISCOVER (`requesting` false) or a REQUEST for
// `offer` (`requesting` true).
enum class DhcpEvent : uint8_t {
  kIgnore,    // not what we wait for: an ACK while selecting, another server's or a second offer, ...
  kOffer,     // an offer to take: send a REQUEST for it
  kBound,     // the ACK of the offer's server for its address: the address is ours
  kRefused,   // the NAK of the offer's server: start again with a DISCOVER and a new transaction id
  kUnusable,  // an offer to take, or the ACK, whose address, mask and router fail CheckIpv4Config: dropped
};
DhcpEvent ClassifyDhcpReply(const DhcpLease& reply, bool requesting, const DhcpLease& offer);

// One client's way through a run of DHCP: the offer it requests, and what went wrong so far, for the
// message when no lease comes. A server that NAKs every REQUEST is given up after kMaxRefusals NAKs
// rather than asked again until the run's time is out.
class DhcpProgress {
 public:
  static constexpr uint8_t kMaxRefusals = 3;
  // ClassifyDhcpReply in the progress so far, which it then updates.
  DhcpEvent Take(const DhcpLease& reply);
  bool requesting() const { return requesting_; }
  const DhcpLease& offer() const { return offer_; }
  uint8_t refusals() const { return refusals_; }
  bool GaveUp() const { return refusals_ >= kMaxRefusals; }
  // The field at fault in the last unusable reply (kNone: none came).
  Ipv4ConfigFault fault() const { return fault_; }

 private:
  DhcpLease offer_{};
  bool requesting_ = false;
  uint8_t refusals_ = 0;
  Ipv4ConfigFault fault_ = Ipv4ConfigFault::kNone;
};

// The configuration an ACK gives. A lease without a subnet mask gets its address's class mask (8, 16 or
// 24 bits), as hosts did before masks were handed out.
Ipv4Config DhcpConfig(const DhcpLease& ack);

}  // namespace protocol
