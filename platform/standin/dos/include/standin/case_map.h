// The case map of the stand-in DOS's country information.
#pragma once

#include <stdint.h>

namespace standin {

// Code page 437's upper-casing of the bytes from 80h up; every other byte unchanged.
uint8_t CaseMap437(uint8_t character);

}  // namespace standin
