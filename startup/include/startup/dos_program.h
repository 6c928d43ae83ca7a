// The DOS program's entry, one routine on every platform it is built for: real DOS calls it from its
// start-up (dos16/start.h) and the stand-in from RunOnStandIn, each once the arguments are split.
#pragma once

// Runs the DOS version gate, then the main routine bound to the DOS network client's NETREMOTETOD and the
// DOS back end of SetClock, and returns the main routine's status. A refused version ends the process in
// the gate, before the arguments are looked at and before any other output.
int DosProgramMain(int argc, char** argv);

// The same start-up around another main routine: the tests' view of what the start-up runs, and when.
int DosProgramMain(int argc, char** argv, int (*main_routine)(int argc, char** argv));
