#include "standin/ntp_transport.h"

#include <gtest/gtest.h>

#include "standin/host_clock.h"
#include "testing/sntp_responder.h"

namespace standin {
namespace {

// A budget that the lookup of the server's addresses uses up (a hosts setting of many thousand entries for
// one name takes longer than a millisecond to read) leaves no address asked: that is no answer within the
// budget, not a host without network software.
TEST(NtpTransport, BudgetSpentBeforeAnyAddressIsAskedIsNoAnswer) {
  Settings settings;
  settings.timeout_ms = 1;
  const uint16_t port = testing_support::FreeUdpPort();
  ASSERT_NE(port, 0);
  settings.hosts.assign(20000, HostEntry{"timesrv", "127.0.0.1", port});
  NtpTransport transport(settings);
  TimeOfDayInfo reply;
  const int64_t start = HostMonotonicNs();
  EXPECT_EQ(transport.RequestTimeOfDay("timesrv", &reply), kTransportNoAnswer);
  RecordProperty("elapsed_us", static_cast<int>((HostMonotonicNs() - start) / 1000));
}

}  // namespace
}  // namespace standin
