// What a DOS program built on this platform provides: its entry. The start-up splits the command tail and
// calls it; its result is the errorlevel. Nothing runs before it: the platform runs no static constructors.
#pragma once

int DosProgramMain(int argc, char** argv);
