#pragma once

#include <cstddef>

// Every object of the plug-in layer is allocated here, so a test can make any single allocation fail
// and see the failure travel back to the caller instead of a crash.
using TWAllocateFunction = void *(*)(std::size_t size);

void *TWAllocate(std::size_t size);
void TWDeallocate(void *memory);

// nullptr restores the default (malloc).
void TWSetAllocateFunction(TWAllocateFunction function);
