// queldrap against Debian's rdate, both asking the same loopback chronyd, alternating run by run. Prints the
// median wall time of each and their ratio, and the clock error that queldrap leaves with and without the
// whole-second alignment (the runs without it started across the second, so that their errors span it).
// Then the same aligned runs and wall times beside a CPU-bound load of the bench's own (a spinning thread
// per core, stopped when the runs end and after two minutes at most): a late wake-up on a busy host is the
// aligned error's worst case. Figures are relative to the peer measured in the same run; nothing here is a
// pass mark.
//
//   transport_bench [runs [loaded runs]]      (QUELDRA_BUILD_DIR names the build; `--target bench` sets it)
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "standin/host_clock.h"
#include "testing/chrony_server.h"
#include "testing/clock_file.h"
#include "testing/process.h"

using namespace testing_support;

namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Max(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

struct Ours {
  double wall_ms;
  double clock_error_ms;  // the workstation's clock minus the server's, after the run
  bool ok;
};

Ours RunOurs(const std::string& program, uint16_t port, bool align) {
  ClockFile clock(-3'600'000'000'000);
  ProgramOptions options;
  options.args = {"timesrv"};
  options.env = {{"QUELDRA_CLOCK", clock.path()},
                 {"QUELDRA_HOSTS", "timesrv=127.0.0.1:" + std::to_string(port)},
                 {"QUELDRA_ALIGN", align ? "on" : "off"}};
  const ProgramRun run = RunProgram(program, options);
  const std::optional<int64_t> offset = clock.OffsetNs();
  const bool ok = run.exit_status == 0 && run.out.find("Time Set") != std::string::npos && offset.has_value();
  if (!ok)
    fprintf(stderr, "queldrap failed: status %d\n%s%s", run.exit_status, run.out.c_str(), run.err.c_str());
  return {run.elapsed_ms(), ok ? static_cast<double>(*offset) / 1e6 : NAN, ok};
}

// Waits until the host's clock, which the loopback chronyd serves, is `fraction` of the way through its
// second. An unaligned run leaves the clock behind by the part of the second it drops, so runs started at
// one moment of the second would all show the same error; spread over the second, they show its range.
void WaitForMomentOfSecond(double fraction) {
  const int64_t target = static_cast<int64_t>(fraction * 1e9);
  int64_t wait = target - standin::HostRealtimeNs() % 1'000'000'000;
  if (wait < 0) wait += 1'000'000'000;
  std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

// A thread per core reading the clock in a loop until Stop or two minutes have passed, whichever comes first.
class CpuLoad {
 public:
  CpuLoad() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (unsigned i = 0; i < cores; ++i)
      threads_.emplace_back([this, until] {
        while (!stop_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
        }
      });
  }
  ~CpuLoad() { Stop(); }
  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  size_t threads() const { return threads_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct Loaded {
  std::vector<double> aligned_error_ms, aligned_ms, ours_ms, rdate_ms;
  size_t threads = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 50;
  const int loaded_runs = std::max(1, argc > 2 ? atoi(argv[2]) : 40);
  const std::string program = BuiltProgram("queldrap");
  const std::string rdate = FindCommand("rdate");
  if (program.empty()) {
    fprintf(stderr, "queldrap not found under QUELDRA_BUILD_DIR\n");
    return 2;
  }
  if (ChronyServer::Chronyd().empty() || rdate.empty()) {
    fprintf(stderr, "needs chronyd and rdate (.ci/run installs chrony and rdate)\n");
    return 2;
  }
  ChronyServer server;
  std::string error;
  if (!server.Start({}, &error)) {
    fprintf(stderr, "chronyd: %s\n", error.c_str());
    return 2;
  }
  const std::string port = std::to_string(server.port());

  // Wall time: queldrap without alignment (which would wait for the server's next second) against rdate
  // in print-only mode (-p: it must never set the host's clock), one after the other.
  std::vector<double> ours_ms, rdate_ms, unaligned_error_ms;
  for (int i = 0; i < runs; ++i) {
    WaitForMomentOfSecond((i + 0.5) / runs);
    const Ours ours = RunOurs(program, server.port(), false);
    if (!ours.ok) return 1;
    ours_ms.push_back(ours.wall_ms);
    unaligned_error_ms.push_back(std::abs(ours.clock_error_ms));
    ProgramOptions options;
    options.args = {"-n", "-p", "-o", port, "127.0.0.1"};
    const ProgramRun peer = RunProgram(rdate, options);
    if (peer.exit_status != 0) {
      fprintf(stderr, "rdate failed: status %d\n%s%s", peer.exit_status, peer.out.c_str(), peer.err.c_str());
      return 1;
    }
    rdate_ms.push_back(peer.elapsed_ms());
  }

  // Clock error with alignment; each run waits up to a second, so fewer of them.
  const int aligned_runs = std::max(1, std::min(runs, 20));
  std::vector<double> aligned_error_ms;
  for (int i = 0; i < aligned_runs; ++i) {
    const Ours ours = RunOurs(program, server.port(), true);
    if (!ours.ok) return 1;
    aligned_error_ms.push_back(std::abs(ours.clock_error_ms));
  }

  // Beside the load: aligned runs for the clock error, and unaligned ones against rdate for the wall time.
  Loaded loaded;
  {
    CpuLoad load;
    loaded.threads = load.threads();
    for (int i = 0; i < loaded_runs; ++i) {
      const Ours ours = RunOurs(program, server.port(), true);
      if (!ours.ok) return 1;
      loaded.aligned_error_ms.push_back(std::abs(ours.clock_error_ms));
      loaded.aligned_ms.push_back(ours.wall_ms);
      const Ours unaligned = RunOurs(program, server.port(), false);
      if (!unaligned.ok) return 1;
      loaded.ours_ms.push_back(unaligned.wall_ms);
      ProgramOptions options;
      options.args = {"-n", "-p", "-o", port, "127.0.0.1"};
      const ProgramRun peer = RunProgram(rdate, options);
      if (peer.exit_status != 0) return 1;
      loaded.rdate_ms.push_back(peer.elapsed_ms());
    }
  }

  const double ours_median = Median(ours_ms), rdate_median = Median(rdate_ms);
  printf("queldrap against rdate on a loopback chronyd, %d alternating runs each\n", runs);
  printf("  wall time, median: queldrap (alignment off) %.2f ms, rdate -n -p %.2f ms\n", ours_median,
         rdate_median);
  printf("  ratio queldrap / rdate: %.2f\n", ours_median / rdate_median);
  printf("  clock error of queldrap, alignment on  (%d runs): median %.3f ms, worst %.3f ms\n", aligned_runs,
         Median(aligned_error_ms), Max(aligned_error_ms));
  printf(
      "  clock error of queldrap, alignment off (%d runs started across the second): median %.3f ms, "
      "least %.3f ms, worst %.3f ms (bound: one second, the part of it dropped, plus the delay)\n",
      runs, Median(unaligned_error_ms),
      *std::min_element(unaligned_error_ms.begin(), unaligned_error_ms.end()), Max(unaligned_error_ms));
  printf("beside a CPU-bound load of %zu spinning threads, %d runs each\n", loaded.threads, loaded_runs);
  printf("  wall time, median: queldrap (alignment off) %.2f ms, rdate -n -p %.2f ms, ratio %.2f\n",
         Median(loaded.ours_ms), Median(loaded.rdate_ms), Median(loaded.ours_ms) / Median(loaded.rdate_ms));
  printf(
      "  clock error of queldrap, alignment on: median %.3f ms, worst %.3f ms (quiet, above: worst %.3f "
      "ms)\n",
      Median(loaded.aligned_error_ms), Max(loaded.aligned_error_ms), Max(aligned_error_ms));
  // A hand-back held up past the server's second aims at the next: a second more each time.
  printf("  wall time of queldrap, alignment on: median %.0f ms, longest %.0f ms\n",
         Median(loaded.aligned_ms), Max(loaded.aligned_ms));
  return 0;
}
