// Start-up pieces that both programs share.
#pragma once

#include <memory>
#include <string>

#include "platform/settings.h"
#include "platform/time_transport.h"

// A bad setting: says which and why on standard error; the program does not run.
inline constexpr int kExitBadSetting = 78;
int RefuseToRun(const char* program, const std::string& error);

// The network transport the settings ask for.
std::unique_ptr<standin::TimeTransport> MakeTransport(const standin::Settings& settings);
