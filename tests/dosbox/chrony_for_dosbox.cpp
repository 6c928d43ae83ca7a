// The tests' chronyd fixture as a process of its own, for the DOSBox tests, which are written in Python.
// Starts chronyd on a free loopback port, its clock the given libfaketime offset ("+3d") ahead when one is
// given, prints the port on a line of its own, and stops chronyd when its standard input closes.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "testing/chrony_server.h"

int main(int argc, char** argv) {
  testing_support::ChronyOptions options;
  if (argc > 1) options.faketime = argv[1];
  testing_support::ChronyServer server;
  std::string error;
  if (!server.Start(options, &error)) {
    fprintf(stderr, "chronyd: %s\n", error.c_str());
    return 1;
  }
  printf("%u\n", server.port());
  fflush(stdout);
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
  return 0;
}
