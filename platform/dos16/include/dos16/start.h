// What a DOS program built on this platform provides: its main routine. The start-up runs the registered
// initializers first, then splits the command tail and calls it; its result is the errorlevel.
#pragma once

int DosProgramMain(int argc, char** argv);
