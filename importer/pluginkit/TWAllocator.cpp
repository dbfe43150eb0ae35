/*
 * Routes every plug-in allocation through an optional hook and falls back to malloc when none is
 * set; the hook pointer is atomic, so setting it races no allocation.
 */
#include "importer/pluginkit/TWAllocator.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<TWAllocateFunction> allocateFunction { nullptr };
}

void *TWAllocate(std::size_t size)
{
    TWAllocateFunction function = allocateFunction.load();
    return function ? function(size) : std::malloc(size);
}

void TWDeallocate(void *memory)
{
    std::free(memory);
}

void TWSetAllocateFunction(TWAllocateFunction function)
{
    allocateFunction.store(function);
}
