// The options a Linux user expects: answered before the settings are read, and never taken for a server.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testing/process.h"

namespace testing_support {

inline ProgramRun RunWithArgument(const std::string& program, const std::string& argument) {
  ProgramOptions options;
  options.args = {argument};
  // A bad setting and a clock that cannot be trusted: neither is looked at.
  options.env = {{"QUELDRA_ALIGN", "maybe"}, {"QUELDRA_CLOCK", "/dev/zero"}};
  options.isolated_network = CanIsolateNetwork();
  return RunProgram(BuiltProgram(program), options);
}

inline void ExpectUsualOptions(const std::string& program) {
  const ProgramRun help = RunWithArgument(program, "--help");
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("Usage: " + program + " SERVER\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");

  const ProgramRun version = RunWithArgument(program, "--version");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex(program + " [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  EXPECT_EQ(version.err, "");

  // Anything else that starts with "-" is a usage error: nothing is called, looked up or printed on
  // standard output.
  for (const char* argument : {"-x", "--", "-", "--HELP", "--help=all", "-timesrv"}) {
    const ProgramRun run = RunWithArgument(program, argument);
    EXPECT_EQ(run.exit_status, 1) << argument;
    EXPECT_EQ(run.out, "") << argument;
    EXPECT_EQ(run.err, program + ": unknown option " + argument +
                           " (a server name does not start with \"-\")\n" + "Try '" + program +
                           " --help'.\n");
  }
}

}  // namespace testing_support
