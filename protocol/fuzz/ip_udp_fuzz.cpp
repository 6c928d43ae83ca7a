// Any bytes as an IPv4 packet that arrived, addressed (when it is long enough) to the endpoint it names,
// so that every check can be passed: the parsers stay inside the packet (the sanitizers watch), the three
// agree with each other, an accepted datagram lies inside the packet and passed every field check, and
// building it again gives a packet that parses to the same datagram.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "protocol/big_endian.h"
#include "protocol/ipv4.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte: whether the local endpoint is the one the packet names, or one that differs.
  const bool aimed = (data[0] & 1) == 0;
  ++data;
  --size;
  std::unique_ptr<uint8_t[]> packet(new uint8_t[size == 0 ? 1 : size]);
  memcpy(packet.get(), data, size);
  UdpEndpoint local{0x0A00020F, 123};
  if (aimed && size >= 24) local = {GetBe32(data + 16), GetBe16(data + 22)};

  Ipv4Packet ip;
  const Ipv4Verdict ip_verdict = ParseIpv4(packet.get(), size, &ip);
  UdpDatagram datagram;
  const Ipv4Verdict verdict = ParseUdpPacket(packet.get(), size, local, &datagram);
  if (memcmp(packet.get(), data, size) != 0) abort();
  if (ip_verdict != Ipv4Verdict::kAccept) {
    if (verdict != ip_verdict) abort();
    return 0;
  }
  const size_t header = static_cast<size_t>(data[0] & 0x0F) * 4;
  if (data[0] >> 4 != 4 || header < 20 || ip.payload != packet.get() + header ||
      header + ip.payload_size != GetBe16(data + 2) || GetBe16(data + 2) > size ||
      (GetBe16(data + 6) & 0x3FFF) != 0 || ChecksumFinish(ChecksumAdd(0, data, header)) != 0)
    abort();
  UdpDatagram alone;
  const Ipv4Verdict udp_verdict = ParseUdp(ip, &alone);
  if (verdict == Ipv4Verdict::kAccept) {
    if (udp_verdict != Ipv4Verdict::kAccept || ip.destination != local.address ||
        datagram.destination.port != local.port || datagram.payload != alone.payload)
      abort();
  } else if (verdict == Ipv4Verdict::kNotForUs) {
    if (ip.destination == local.address &&
        (udp_verdict != Ipv4Verdict::kAccept || alone.destination.port == local.port))
      abort();
    return 0;
  } else {
    if (verdict != udp_verdict) abort();
    return 0;
  }
  if (ip.protocol != kIpProtocolUdp || datagram.payload < packet.get() + header ||
      datagram.payload + datagram.payload_size != packet.get() + header + ip.payload_size)
    abort();

  // Built again from what was parsed, it parses to the same.
  std::unique_ptr<uint8_t[]> again(new uint8_t[kUdpPacketOverhead + datagram.payload_size]);
  const size_t n =
      BuildUdpPacket(datagram.source, datagram.destination, ip.identification, datagram.payload,
                     datagram.payload_size, again.get(), kUdpPacketOverhead + datagram.payload_size);
  if (n != kUdpPacketOverhead + datagram.payload_size) abort();
  UdpDatagram second;
  if (ParseUdpPacket(again.get(), n, local, &second) != Ipv4Verdict::kAccept ||
      second.payload_size != datagram.payload_size ||
      memcmp(second.payload, datagram.payload, datagram.payload_size) != 0 ||
      second.source.address != datagram.source.address || second.source.port != datagram.source.port)
    abort();
  return 0;
}
