// The program's own segment and its objects' offsets in it, by the platform's one reading.
#pragma once

#include "dos16/own_segment.h"

namespace qredir {

using dos16::Offset;
using dos16::OwnSegment;

}  // namespace qredir
