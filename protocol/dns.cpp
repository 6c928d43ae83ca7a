#include "protocol/dns.h"

#include <string.h>

#include "protocol/big_endian.h"
#include "protocol/errors.h"

namespace protocol {

namespace {

constexpr uint16_t kFlagResponse = 0x8000;
constexpr uint16_t kFlagOpcodeMask = 0x7800;
constexpr uint16_t kFlagTruncated = 0x0200;
constexpr uint16_t kFlagRecursionDesired = 0x0100;
constexpr uint16_t kRcodeMask = 0x000F;
constexpr uint8_t kPointer = 0xC0;
// A name of 255 bytes has at most 127 labels; more jumps than that can only be a loop.
constexpr int kMaxPointerHops = 127;
constexpr size_t kRecordFixedSize = 10;  // type, class, TTL, data length

bool IsLabelByte(uint8_t c) {
  return c > ' ' && c != '.' && c != 0x7F;
}

uint8_t LowerAscii(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

// Writes the labels of `text` (no dot at either end); false when a label is empty or too long, or the name
// would not fit `limit`.
bool PutLabels(const char* text, size_t length, uint8_t* out, size_t* n, size_t limit) {
  size_t start = 0;
  while (start <= length) {
    size_t end = start;
    while (end < length && text[end] != '.') {
      if (!IsLabelByte(static_cast<uint8_t>(text[end]))) return false;
      ++end;
    }
    const size_t label = end - start;
    if (label == 0 || label > kDnsMaxLabel || *n + 1 + label > limit) return false;
    out[(*n)++] = static_cast<uint8_t>(label);
    for (size_t i = start; i < end; ++i) out[(*n)++] = static_cast<uint8_t>(text[i]);
    start = end + 1;
  }
  return true;
}

// A message and its size, as the name routines take it.
struct Message {
  const uint8_t* data;
  size_t size;
};

// Reads a name label by label, following compression pointers: each must point before the last one's
// target (so every jump goes further back and no loop can form), inside the message, within a hop limit,
// and the whole name within 255 bytes.
class NameReader {
 public:
  NameReader(const Message& message, size_t position)
      : message_(message.data), size_(message.size), position_(position), back_limit_(position) {}

  // The next label's length (0: the name ended), its bytes at *label; -1 for a name that breaks a rule.
  int Next(const uint8_t** label) {
    for (;;) {
      if (position_ >= size_) return -1;
      const uint8_t length = message_[position_];
      if ((length & kPointer) == kPointer) {
        if (position_ + 1 >= size_ || ++jumps_ > kMaxPointerHops) return -1;
        const size_t target = static_cast<size_t>(length & ~kPointer) << 8 | message_[position_ + 1];
        if (target >= back_limit_) return -1;
        back_limit_ = target;
        position_ = target;
        continue;
      }
      if (length & kPointer) return -1;  // the extended label types nobody uses
      total_ += 1 + length;
      if (total_ > kDnsMaxName || length > size_ - position_ - 1) return -1;
      *label = message_ + position_ + 1;
      position_ += 1 + length;
      return length;
    }
  }

 private:
  const uint8_t* message_;
  size_t size_;
  size_t position_;
  size_t back_limit_;
  size_t total_ = 0;
  int jumps_ = 0;
};

// Whether the names at `a_at` in `a` and at `b_at` in `b` are equal but for the case of ASCII letters;
// false when either breaks a rule. The readers are made here, not by the callers: one copy of that code.
bool SameName(const Message& a, size_t a_at, const Message& b, size_t b_at) {
  NameReader reader_a(a, a_at);
  NameReader reader_b(b, b_at);
  for (;;) {
    const uint8_t* label_a = nullptr;
    const uint8_t* label_b = nullptr;
    const int length_a = reader_a.Next(&label_a);
    const int length_b = reader_b.Next(&label_b);
    if (length_a < 0 || length_a != length_b) return false;
    if (length_a == 0) return true;
    for (int i = 0; i < length_a; ++i)
      if (LowerAscii(label_a[i]) != LowerAscii(label_b[i])) return false;
  }
}

// The position after the name at `position` as it stands there (a pointer ends it); 0 when it runs past
// the message. Where the pointer leads is checked when the name is read.
size_t SkipName(const uint8_t* message, size_t size, size_t position) {
  for (size_t labels = 0; position < size && labels <= kDnsMaxName / 2; ++labels) {
    const uint8_t length = message[position];
    if ((length & kPointer) == kPointer) return position + 2 <= size ? position + 2 : 0;
    if (length & kPointer) return 0;
    if (length == 0) return position + 1;
    position += 1 + static_cast<size_t>(length);
  }
  return 0;
}

struct Record {
  size_t owner;  // position of the owner name
  uint16_t type, klass;
  size_t data;  // position of the data
  uint16_t data_length;
};

// The record at `*position`, which then moves past it; false when it runs past the message.
bool ReadRecord(const Message& reply, size_t* position, Record* record) {
  const uint8_t* const message = reply.data;
  const size_t size = reply.size;
  const size_t fixed = SkipName(message, size, *position);
  if (fixed == 0 || size - fixed < kRecordFixedSize) return false;
  record->owner = *position;
  record->type = GetBe16(message + fixed);
  record->klass = GetBe16(message + fixed + 2);
  record->data_length = GetBe16(message + fixed + 8);
  record->data = fixed + kRecordFixedSize;
  if (record->data_length > size - record->data) return false;
  *position = record->data + record->data_length;
  return true;
}

}  // namespace

size_t BuildDnsQuery(uint16_t id, const char* name, size_t length, const char* suffix, size_t suffix_length,
                     uint8_t* out, size_t capacity) {
  if (name == nullptr || length == 0) return 0;
  // A name with a dot, or an absolute one (a dot at its end), is asked as it is; only a single label
  // takes the suffix.
  bool has_dot = name[length - 1] == '.';
  if (has_dot) --length;
  for (size_t i = 0; i < length; ++i) has_dot |= name[i] == '.';
  if (length == 0) return 0;
  if (suffix == nullptr) suffix_length = 0;
  // The suffix with one dot at either end or none.
  if (suffix_length > 0 && suffix[0] == '.') ++suffix, --suffix_length;
  if (suffix_length > 0 && suffix[suffix_length - 1] == '.') --suffix_length;

  // The name goes straight into its place after the header (a buffer of its own would be 255 bytes of the
  // resident DOS client's small stack), within the 255 its final zero byte counts in and the room the
  // type and class leave; the header is written last, once the query is known to fit.
  if (capacity < kDnsHeaderSize + 1 + 4) return 0;
  size_t limit = capacity - kDnsHeaderSize - 1 - 4;
  if (limit > kDnsMaxName - 1) limit = kDnsMaxName - 1;
  uint8_t* const name_wire = out + kDnsHeaderSize;
  size_t n = 0;
  if (!PutLabels(name, length, name_wire, &n, limit)) return 0;
  if (!has_dot && suffix_length > 0 && !PutLabels(suffix, suffix_length, name_wire, &n, limit)) return 0;
  name_wire[n++] = 0;
  PutBe16(name_wire + n, kDnsTypeA);
  PutBe16(name_wire + n + 2, kDnsClassIn);

  PutBe16(out, id);
  PutBe16(out + 2, kFlagRecursionDesired);
  PutBe16(out + 4, 1);  // one question
  memset(out + 6, 0, 6);
  return kDnsHeaderSize + n + 4;
}

DnsAnswer ParseDnsReply(const uint8_t* reply, size_t size, const uint8_t* query, size_t query_size) {
  DnsAnswer answer{DnsVerdict::kDrop, 0};
  if (size < kDnsHeaderSize || query_size < kDnsHeaderSize) return answer;
  if (GetBe16(reply) != GetBe16(query)) return answer;
  const uint16_t flags = GetBe16(reply + 2);
  if (!(flags & kFlagResponse) || (flags & kFlagOpcodeMask) != 0) return answer;
  if (GetBe16(reply + 4) != 1) return answer;

  // Our question, type and class included, as we asked it.
  const size_t reply_question_end = SkipName(reply, size, kDnsHeaderSize);
  const size_t query_question_end = SkipName(query, query_size, kDnsHeaderSize);
  if (reply_question_end == 0 || query_question_end == 0 || size - reply_question_end < 4 ||
      query_size - query_question_end < 4)
    return answer;
  const Message message{reply, size};
  if (!SameName(message, kDnsHeaderSize, Message{query, query_size}, kDnsHeaderSize) ||
      GetBe32(reply + reply_question_end) != GetBe32(query + query_question_end))
    return answer;

  const uint8_t rcode = flags & kRcodeMask;
  answer.verdict = DnsVerdict::kServerFailure;
  if (rcode == kDnsRcodeNameError) answer.verdict = DnsVerdict::kNotFound;
  if (rcode != 0 || (flags & kFlagTruncated)) return answer;

  // Every answer record must lie inside the reply before any is believed.
  const uint16_t answers = GetBe16(reply + 6);
  const size_t first = reply_question_end + 4;
  size_t position = first;
  Record record;
  for (uint16_t i = 0; i < answers; ++i) {
    if (!ReadRecord(message, &position, &record)) {
      answer.verdict = DnsVerdict::kBadAnswer;
      return answer;
    }
    // An owner whose pointers loop or lead outside the reply (a name read against itself fails only on a
    // rule broken) is no name a server writes: anyone's forgery, dropped so the wait goes on.
    if (!SameName(message, record.owner, message, record.owner)) {
      answer.verdict = DnsVerdict::kDrop;
      return answer;
    }
  }

  // From the question's name along CNAMEs: the first A record of the name reached.
  size_t name = kDnsHeaderSize;
  for (int link = 0; link <= kDnsMaxCnameChain; ++link) {
    size_t next = 0;
    position = first;
    for (uint16_t i = 0; i < answers; ++i) {
      ReadRecord(message, &position, &record);
      if (record.klass != kDnsClassIn || (record.type != kDnsTypeA && record.type != kDnsTypeCname)) continue;
      if (!SameName(message, record.owner, message, name)) continue;
      if (record.type == kDnsTypeA && record.data_length == 4) {
        answer.verdict = DnsVerdict::kAddress;
        answer.address = GetBe32(reply + record.data);
        return answer;
      }
      // The alias's target must lie within its record's data.
      if (record.type == kDnsTypeCname && next == 0 &&
          SkipName(reply, record.data + record.data_length, record.data) == record.data + record.data_length)
        next = record.data;
    }
    if (next == 0) break;
    name = next;
  }
  answer.verdict = DnsVerdict::kNotFound;
  return answer;
}

uint16_t DnsVerdictError(DnsVerdict verdict) {
  switch (verdict) {
    case DnsVerdict::kAddress:
      return 0;
    case DnsVerdict::kServerFailure:
    case DnsVerdict::kBadAnswer:
      return kTransportNoAnswer;
    case DnsVerdict::kDrop:
    case DnsVerdict::kNotFound:
      break;
  }
  return kTransportNameNotFound;
}

}  // namespace protocol
