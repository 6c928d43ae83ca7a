/*
 * Asks a server for its time of day by building a ten-byte parameter block and passing it to
 * RemoteApiCall with the strings that describe it. NETREMOTETOD first refuses this workstation,
 * then encodes the block, maps block and descriptors to far addresses and returns the call's
 * number unchanged. The block carries the address of the caller's own buffer, so no reply is
 * copied here.
 */
#include "netclient/remote_tod.h"

#include <stddef.h>

#include "machine/bytes.h"
#include "machine/records.h"
#include "netclient/errors.h"
#include "netclient/remote_api.h"
#include "netclient/server_locality.h"

namespace {

// The redirector is given the segment of the parameter descriptor alone, so the descriptors are mapped
// together, as one block.
struct TimeOfDayDescriptors {
  char parameter[sizeof kTimeOfDayParamDescriptor];
  char data[sizeof kTimeOfDayDataDescriptor];
};
constexpr TimeOfDayDescriptors kDescriptors = {"rL", "DDBBBBWWBBWB"};

constexpr bool Same(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (*a == 0) return true;
  return false;
}
// The literals above repeat the shared constants, because an array member cannot be initialised
// from another array; if the two drift apart, the build stops here.
static_assert(Same(kDescriptors.parameter, kTimeOfDayParamDescriptor));
static_assert(Same(kDescriptors.data, kTimeOfDayDataDescriptor));

constexpr uint16_t kParameterDescriptorOffset = offsetof(TimeOfDayDescriptors, parameter);
constexpr uint16_t kDataDescriptorOffset = offsetof(TimeOfDayDescriptors, data);

}  // namespace

void EncodeTimeOfDayParams(machine::FarPtr server, machine::FarPtr buffer, uint16_t buffer_length,
                           TimeOfDayParams* params) {
  uint8_t* b = params->bytes;
  PutLe16(b + kTimeOfDayParamLength, buffer_length);
  PutLe16(b + kTimeOfDayParamBuffer, buffer.offset);
  PutLe16(b + kTimeOfDayParamBuffer + 2, buffer.segment);
  PutLe16(b + kTimeOfDayParamServer, server.offset);
  PutLe16(b + kTimeOfDayParamServer + 2, server.segment);
}

uint16_t NETREMOTETOD(machine::FarPtr server, machine::FarPtr buffer, uint16_t buffer_length) {
  // An error number here is not returned: RemoteApiCall asks again and returns its own answer.
  if (ServerLocality(server) == kLocalityLocal) return kErrorLocalServer;

  TimeOfDayParams params;
  EncodeTimeOfDayParams(server, buffer, buffer_length, &params);
  const machine::Mapping params_map(static_cast<const void*>(&params), sizeof params);
  const machine::Mapping descriptors_map(&kDescriptors, sizeof kDescriptors);
  const machine::FarPtr descriptors = descriptors_map.At();
  // Points at offset 6, the server pointer, since the length (offset 0) and the buffer pointer
  // (offset 2) must lie below it. Both mappings have to last until the call returns.
  return RemoteApiCall(kTimeOfDayApiNumber, params_map.At(kTimeOfDayParamServer),
                       descriptors + kParameterDescriptorOffset, descriptors + kDataDescriptorOffset,
                       machine::FarPtr{});
}
