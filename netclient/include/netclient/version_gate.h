// The DOS versions the program runs under: 3.10 up to, not including, 10.00.
#pragma once

// Run once at start-up, before the main routine and before any other output. Returns when the version is
// accepted, having printed nothing; otherwise prints the refusal and ends the process with status 1.
void DosVersionGate();
