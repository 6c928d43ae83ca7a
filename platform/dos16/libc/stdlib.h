// The small runtime's process exit: standard output is written out, then DOS ends the process.
#pragma once

extern "C" [[noreturn]] void exit(int status);
