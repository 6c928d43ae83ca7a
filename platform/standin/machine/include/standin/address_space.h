// The stand-in's address space, as tests look at it.
#pragma once

namespace standin {

// Blocks mapped now; tests use it to see that every mapping was given back.
int MappedBlockCount();

}  // namespace standin
