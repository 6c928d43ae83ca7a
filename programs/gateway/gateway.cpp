#include "gateway.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

#include "machine/bytes.h"
#include "machine/redirector.h"

namespace gateway {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kPollingSlackNs = 1000000;

bool IsUsableName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c == '\0' || c == '\\' || c == '/') return false;
  return true;
}

// "#N " before a request's log line, built by appending: g++ 12 at -O3 warns (-Wrestrict, falsely) about
// a literal put in front of a temporary string.
std::string SequenceTag(uint8_t sequence) {
  std::string tag = "#";
  tag += std::to_string(sequence);
  tag += ' ';
  return tag;
}

// Names go into the log as they came, but a byte that is not printable ASCII is shown as \xHH.
std::string Printable(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// An error whose cause is the gateway's own host, not the server or the name: the log says what ran out,
// as the number alone does not tell the one who reads it where to look.
std::string Failure(uint16_t error) {
  std::string text = "error " + std::to_string(error);
  if (error == kTransportOutOfDescriptors) text += " (no file descriptor left)";
  if (error == kTransportOutOfMemory) text += " (no memory left)";
  return text;
}

std::string Describe(const TimeOfDayInfo& time) {
  const TimeOfDayFields f = DecodeTimeOfDay(time);
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%02u", f.year, f.month, f.day, f.hours,
           f.minutes, f.seconds, f.hundredths);
  return text;
}

}  // namespace

int64_t ReplyDeliveryNs(uint16_t divisor) {
  const int64_t bits =
      static_cast<int64_t>(serial_link::kReplyTimeFrame) * serial_link::kBitsPerByte * divisor;
  return bits * kNsPerSecond / serial_link::kUartClock + kPollingSlackNs;
}

bool Gateway::Receive(const uint8_t* bytes, size_t size, const Sender& send, const StillWanted& wanted) {
  for (size_t i = 0; i < size; ++i) {
    reader_.Push(bytes[i]);
    if (!Answer(send, wanted)) return false;
  }
  return true;
}

bool Gateway::LineQuiet(const Sender& send, const StillWanted& wanted) {
  // The held bytes are given up one start byte at a time until a frame or nothing is left.
  while (reader_.Expire())
    if (!Answer(send, wanted)) return false;
  return true;
}

bool Gateway::Answer(const Sender& send, const StillWanted& wanted) {
  serial_link::Frame frame;
  for (;;) {
    const serial_link::FrameReader::Event event = reader_.Poll(&frame);
    if (event == serial_link::FrameReader::Event::kNone) return true;
    if (event == serial_link::FrameReader::Event::kBadChecksum) {
      // Only what looks like a request is answered: noise gets no traffic, and a line that echoes the
      // gateway's own replies back cannot start an exchange with itself.
      if (frame.kind != serial_link::kKindRequest) continue;
      log_(LogTopic::kDamaged, SequenceTag(frame.sequence) + "damaged request (CRC): error " +
                                   std::to_string(kGatewayDamagedRequest));
      Reply(frame.sequence, kGatewayDamagedRequest, nullptr, send);
      continue;
    }
    if (frame.kind != serial_link::kKindRequest) {
      log_(LogTopic::kIgnored,
           SequenceTag(frame.sequence) + "ignored a frame of kind " + std::to_string(frame.kind));
      continue;
    }
    if (!Request(frame, send, wanted)) {
      Reset();
      return false;
    }
  }
}

bool Gateway::Request(const serial_link::Frame& frame, const Sender& send, const StillWanted& wanted) {
  const std::string head = SequenceTag(frame.sequence);
  if (frame.length <= serial_link::kRequestNameOffset) {
    log_(LogTopic::kBadRequest, head + "request without a name: error " + std::to_string(kGatewayBadRequest));
    Reply(frame.sequence, kGatewayBadRequest, nullptr, send);
    return true;
  }
  const uint16_t divisor = GetLe16(frame.payload);
  const std::string_view name(reinterpret_cast<const char*>(frame.payload) + serial_link::kRequestNameOffset,
                              frame.length - serial_link::kRequestNameOffset);
  if (divisor == 0 || !IsUsableName(name)) {
    log_(LogTopic::kBadRequest, head + "\"" + Printable(name) + "\" divisor " + std::to_string(divisor) +
                                    ": bad request: error " + std::to_string(kGatewayBadRequest));
    Reply(frame.sequence, kGatewayBadRequest, nullptr, send);
    return true;
  }
  if (!wanted()) return false;

  const auto start = std::chrono::steady_clock::now();
  TimeOfDayInfo time{};
  const uint16_t error = source_(name, ReplyDeliveryNs(divisor), &time);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const std::string outcome = error == 0 ? Describe(time) : Failure(error);
  log_(LogTopic::kAnswer, head + Printable(name) + " at " +
                              std::to_string(serial_link::kUartClock / divisor) + " bps: " + outcome + " (" +
                              std::to_string(ms) + " ms)");
  Reply(frame.sequence, error, error == 0 ? &time : nullptr, send);
  return true;
}

void Gateway::Reply(uint8_t sequence, uint16_t error, const TimeOfDayInfo* time, const Sender& send) {
  uint8_t wire[serial_link::kMaxFrame];
  send(wire, serial_link::EncodeReply(sequence, error, time, wire));
}

}  // namespace gateway
