/*
 * Suspends a test's client process around an SNTP exchange. The responder calls Answer, and the
 * first request runs Hold, which finds the client through /proc and stops it, either before the
 * reply is returned or later from resumer_. That thread also sleeps out the hold and sends
 * SIGCONT, so answering is not delayed by it.
 */
#include "testing/holding_server.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "standin/host_clock.h"
#include "testing/process.h"

namespace testing_support {

namespace {

// The state letter of /proc/PID/stat, after the parenthesised command name (which may hold blanks).
char ProcessState(pid_t pid, pid_t* parent) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The last parenthesis, since the name may contain one too. In "12 (a b) S 7" it is at index 7,
  // the state at 9 and the parent's pid at 11.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  if (parent != nullptr) *parent = static_cast<pid_t>(atol(stat.c_str() + close + 4));
  return stat[close + 2];
}

bool StopAndSeeStopped(pid_t pid) {
  if (kill(pid, SIGSTOP) != 0) return false;
  // kill can return before the process has stopped, so its state is polled for about 2 s.
  for (int i = 0; i < 2000; ++i) {
    const char state = ProcessState(pid, nullptr);
    if (state == 'T' || state == 't') return true;
    usleep(1000);
  }
  return false;
}

void Sleep(int64_t ns) {
  const timespec wait{static_cast<time_t>(ns / standin::kNsPerSecond),
                      static_cast<long>(ns % standin::kNsPerSecond)};
  nanosleep(&wait, nullptr);
}

}  // namespace

pid_t OnlyChildProcess() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  int count = 0;
  while (const dirent* entry = readdir(proc)) {
    // Names that are not numbers give 0 and are passed over.
    const pid_t pid = static_cast<pid_t>(atol(entry->d_name));
    pid_t parent = 0;
    if (pid > 0 && ProcessState(pid, &parent) != 0 && parent == getpid()) {
      found = pid;
      ++count;
    }
  }
  closedir(proc);
  return count == 1 ? found : 0;
}

HoldingServer::HoldingServer(int64_t server_offset_ns, int64_t hold_ns, int64_t stop_after_ns)
    : server_offset_ns_(server_offset_ns),
      hold_ns_(hold_ns),
      stop_after_ns_(stop_after_ns),
      responder_([this](const standin::SntpPacket& request, int64_t) { return Answer(request); }) {}

HoldingServer::~HoldingServer() {
  // The thread uses this object's members, so destruction waits out any hold still running.
  if (resumer_.joinable()) resumer_.join();
}

void HoldingServer::Resume(pid_t client) {
  Sleep(hold_ns_);
  // Recorded before the signal, so the client cannot run again ahead of the time noted.
  resumed_ns_ = standin::HostRealtimeNs();
  kill(client, SIGCONT);
}

bool HoldingServer::Stop(pid_t client) {
  held_ = StopAndSeeStopped(client);
  return held_;
}

void HoldingServer::Hold() {
  const pid_t client = OnlyChildProcess();
  if (client == 0) return;
  if (stop_after_ns_ == 0) {
    if (Stop(client)) resumer_ = std::thread([this, client] { Resume(client); });
    return;
  }
  resumer_ = std::thread([this, client] {
    Sleep(stop_after_ns_);
    if (Stop(client)) Resume(client);
  });
}

std::vector<ResponderDatagram> HoldingServer::Answer(const standin::SntpPacket& request) {
  // exchange tests and sets in one step, so only the first request starts a hold; later ones are
  // just answered.
  if (!asked_.exchange(true)) Hold();
  // Stamped as it leaves, so that the server's times say nothing of the hold.
  return {{Wire(GoodReply(request, standin::HostRealtimeNs() + server_offset_ns_))}};
}

}  // namespace testing_support
