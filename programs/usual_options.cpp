#include "usual_options.h"

#include <stdio.h>
#include <string.h>

std::optional<int> AnswerUsualOptions(const char* program, const char* what, int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '-') return std::nullopt;
  if (strcmp(argv[1], "--version") == 0) {
    printf("%s %s\n", program, QUELDRA_VERSION);
    return 0;
  }
  if (strcmp(argv[1], "--help") == 0) {
    printf(
        "Usage: %s SERVER\n"
        "       %s --help | --version\n"
        "%s (%s) asks the time server SERVER for its time of day and sets the\n"
        "workstation's date and time from it.\n"
        "\n"
        "SERVER is a computer name of at most 15 characters (\\\\SERVER may be written): a name of\n"
        "QUELDRA_HOSTS, an IPv4 or IPv6 address, or a name for the host's resolver.\n"
        "\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n"
        "  /?         print the usage of one screen that the DOS program gives, and exit\n"
        "\n"
        "Settings in the environment: QUELDRA_CLOCK, QUELDRA_HOSTS, QUELDRA_TIMEOUT_MS, QUELDRA_ALIGN,\n"
        "QUELDRA_DOS_VERSION, QUELDRA_COMPUTERNAME, QUELDRA_REDIRECTOR. See %s(1).\n",
        program, program, program, what, program);
    return 0;
  }
  fprintf(stderr, "%s: unknown option %s (a server name does not start with \"-\")\nTry '%s --help'.\n",
          program, argv[1], program);
  return kExitUnknownOption;
}
