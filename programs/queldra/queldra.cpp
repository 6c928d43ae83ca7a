#include "queldra.h"

#include "standin/start.h"
#include "startup/dos_program.h"
#include "usual_options.h"

int QueldraMain(int argc, char** argv, standin::TimeTransport* transport) {
  if (const std::optional<int> status = AnswerUsualOptions("queldra", "the DOS program", argc, argv))
    return *status;
  return standin::RunOnStandIn("queldra", argc, argv, transport, DosProgramMain);
}
