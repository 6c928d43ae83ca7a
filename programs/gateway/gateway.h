// The gateway's answering side, apart from any file descriptor: bytes from the serial line in, reply frames
// and one log line per request out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>

#include "log_limit.h"
#include "machine/error_numbers.h"
#include "machine/records.h"
#include "protocol/serial_frame.h"

namespace gateway {

// Error numbers the gateway answers with on its own; the time transport's numbers pass through.
// A request whose CRC did not match (DOS's data error).
inline constexpr uint16_t kGatewayDamagedRequest = 23;
// A request frame without a usable divisor and name.
inline constexpr uint16_t kGatewayBadRequest = kErrorInvalidParameter;

// Asks the server for its time of day so that the reply reaches the DOS side `delivery_ns` after it is
// handed back. Returns 0 with *reply filled, or an error number.
using TimeSource =
    std::function<uint16_t(std::string_view computer, int64_t delivery_ns, TimeOfDayInfo* reply)>;
using Sender = std::function<void(const uint8_t* bytes, size_t size)>;
// Whether a request read from the line is still worth a server's answer: not once a stop is asked or the
// peer has gone.
using StillWanted = std::function<bool()>;
using Logger = std::function<void(LogTopic topic, const std::string& line)>;

// How long the line takes to carry a reply with the time from the moment it is written: its bytes at the
// speed the DOS side's UART runs, and a millisecond for the emulator's or the adapter's polling.
int64_t ReplyDeliveryNs(uint16_t divisor);

class Gateway {
 public:
  Gateway(TimeSource source, Logger log) : source_(std::move(source)), log_(std::move(log)) {}

  // Bytes from the line. Each request is answered through `send` before the next byte is looked at. Before
  // a server is asked, `wanted` is: when it says no, that request and everything after it are dropped and
  // the call returns false.
  bool Receive(const uint8_t* bytes, size_t size, const Sender& send, const StillWanted& wanted);
  // The line has been quiet with part of a frame held: give it up and answer what stood behind it, as
  // Receive does.
  bool LineQuiet(const Sender& send, const StillWanted& wanted);
  // A new connection: nothing held from the old one counts.
  void Reset() { reader_ = serial_link::FrameReader(); }
  bool Holding() const { return reader_.Holding(); }

 private:
  bool Answer(const Sender& send, const StillWanted& wanted);
  bool Request(const serial_link::Frame& frame, const Sender& send, const StillWanted& wanted);
  void Reply(uint8_t sequence, uint16_t error, const TimeOfDayInfo* time, const Sender& send);

  TimeSource source_;
  Logger log_;
  serial_link::FrameReader reader_;
};

}  // namespace gateway
