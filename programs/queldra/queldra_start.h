// Start-up of the DOS program, the same on every platform it is built for: it uses the system's own code
// alone.
#pragma once

// The start-up proper: the DOS version gate once, before the arguments are looked at and before any
// output, then `main_routine`, whose status it returns. A refused version ends the process there.
int QueldraStartUp(int argc, char** argv, int (*main_routine)(int argc, char** argv));

// The main routine bound to the DOS network client's NETREMOTETOD and the DOS back end of SetClock.
int QueldraMainRoutine(int argc, char** argv);

// The whole program: the start-up with the bound main routine.
int QueldraProgram(int argc, char** argv);
