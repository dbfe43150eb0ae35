#pragma once

#include "importer/pluginkit/TWUUID.h"

#include <cstdint>

// The plug-in host's count of live instances per factory: a plug-in may be unloaded only when
// none of its factories has an instance left.

// Answers false (and counts nothing) when memory runs out.
bool TWPlugInAddInstanceForFactory(TWUUIDRef factoryID);
void TWPlugInRemoveInstanceForFactory(TWUUIDRef factoryID);
std::uint32_t TWPlugInInstanceCountForFactory(TWUUIDRef factoryID);
