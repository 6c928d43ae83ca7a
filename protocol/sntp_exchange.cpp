#include "protocol/sntp_exchange.h"

#include "protocol/errors.h"
#include "protocol/wide.h"

namespace protocol {

SntpExchange::Step SntpExchange::Next(int64_t now_ns) {
  for (;;) {
    if (done_) return Step::kDone;
    if (!asking_) {
      // A failing answer (unsynchronized, a kiss code, ...) ends that address's share of the budget, not
      // the request: the next address may answer well.
      if (address_ < address_count_) out_of_time_ = now_ns >= deadline_;
      if (address_ == address_count_ || out_of_time_) {
        Finish();
        continue;
      }
      // Each address left gets an equal share of what is left, so one silent address cannot use it all.
      const uint32_t left = static_cast<uint32_t>(address_count_ - address_);
      const uint64_t remaining = static_cast<uint64_t>(deadline_ - now_ns);
      share_end_ =
          now_ns + static_cast<int64_t>(left == 1 ? remaining : DivideWide(remaining, left).quotient);
      next_send_ = now_ns;
      interval_ = kSntpFirstRetryNs;
      sent_ = 0;
      refusals_ = 0;
      asking_ = true;
      return Step::kAsk;
    }
    if (now_ns >= share_end_) {
      EndAddress(0);
      continue;
    }
    if (now_ns >= next_send_) {
      due_at_ = now_ns;
      if (sent_ < kSntpMaxRequests) return Step::kSend;
      NotSent(false);
    }
    return Step::kWait;
  }
}

void SntpExchange::Request(NtpTimestamp nonce, uint8_t (&wire)[kSntpPacketSize]) {
  pending_ = nonce;
  EncodeSntpRequest(nonce, wire);
}

void SntpExchange::Sent(int64_t at_ns) {
  nonces_[sent_] = pending_;
  sent_at_[sent_] = at_ns;
  ++sent_;
  NotSent(false);
}

void SntpExchange::NotSent(bool refused) {
  next_send_ = due_at_ + interval_;
  interval_ *= 2;
  if (refused) Refused();
}

void SntpExchange::NoSocket(uint16_t error) {
  if (first_socket_error_ == 0) first_socket_error_ = error;
  asking_ = false;
  ++address_;
}

void SntpExchange::Refused() {
  if (++refusals_ == kSntpRefusalsToGiveUp) EndAddress(0);
}

void SntpExchange::Arrived(bool from_server, const uint8_t* bytes, size_t size, int64_t arrived_ns,
                           int64_t read_ns) {
  if (!asking_) return;
  // Whatever it says, a datagram read past the share's end comes from a wait the budget did not allow.
  if (read_ns >= share_end_) return EndAddress(0);
  const SntpCheck check = CheckSntpReply(from_server, bytes, size, nonces_, sent_);
  if (check.verdict == SntpVerdict::kDrop) return;
  if (check.verdict != SntpVerdict::kAccept) return EndAddress(SntpVerdictError(check.verdict));
  const int64_t t1 = sent_at_[check.nonce_index];
  const int64_t t2 = NtpToUnixNs(check.packet.receive, pivot_);
  const int64_t t3 = NtpToUnixNs(check.packet.transmit, pivot_);
  // An answer cannot arrive before its request left, whatever the driver's stamp says.
  const SntpSample sample = ComputeSntpSample(t1, t2, t3, arrived_ns > t1 ? arrived_ns : t1);
  if (!SntpRootDistanceOk(check.packet, sample.delay_ns)) return EndAddress(kTransportBadAnswer);
  offset_ = sample.offset_ns;
  error_ = 0;
  done_ = true;
}

void SntpExchange::EndAddress(uint16_t failure) {
  reached_network_ = true;
  if (first_failure_ == 0) first_failure_ = failure;
  asking_ = false;
  ++address_;
}

void SntpExchange::Finish() {
  done_ = true;
  // The first failing answer is reported when no address answers well. A budget spent before an address
  // could be asked is no answer within the budget, not a host without sockets; only a host without the
  // addresses' families says nothing of the network.
  if (first_failure_ != 0) {
    error_ = first_failure_;
  } else if (reached_network_ || out_of_time_ || first_socket_error_ == 0) {
    error_ = kTransportNoAnswer;
  } else {
    error_ = first_socket_error_;
  }
}

SntpExchange::Aligned SntpExchange::Align(int64_t now_ns, int64_t delivery_ns) const {
  const int64_t server_ns = NextWholeSecondNs(now_ns + offset_ + delivery_ns);
  return {server_ns - offset_ - delivery_ns, server_ns};
}

}  // namespace protocol
