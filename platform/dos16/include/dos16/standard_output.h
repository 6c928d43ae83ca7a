// Standard output in text mode: each line feed goes out as CR LF. Output to a device is written after
// each message; output to a file is buffered and written when the buffer fills and at the end.
#pragma once

namespace dos16 {

void PutStandardOutput(char c);

// One message is complete: a device gets it now.
void EndMessage();

void FlushStandardOutput();

}  // namespace dos16
