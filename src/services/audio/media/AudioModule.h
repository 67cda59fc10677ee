#pragma once

// The audio module's entry points for decoding and waveforms, resolved on first use; null when the
// module or the entry cannot be loaded.
namespace AudioModule {

void* entry(const char* name);

template<typename Function> Function* function(const char* name)
{
    return reinterpret_cast<Function*>(entry(name));
}

} // namespace AudioModule
