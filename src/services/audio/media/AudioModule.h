#pragma once

#include "common/LazyModule.h"

// The audio module that decodes for playing and for waveforms and encodes recordings (the one the
// vault reads durations with), loaded on first use.
namespace AudioModule {

LazyModule& module();

// The named entry point; null when the module or the entry cannot be loaded.
template<typename Function> Function* function(const char* name)
{
    return module().entry<Function>(name);
}

} // namespace AudioModule
