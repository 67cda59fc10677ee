// A paired device's keyring item may have been written by an older version, or by any program of
// the same user. A value that reads as a record writes back into JSON that reads as the same
// record, and nothing ever escapes the reader.
#include "FuzzSupport.h"
#include "services/link/pairing/LinkPairingStore.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<PairedDevice> device = LinkPairingStore::decode(fuzzBytes(data, size));
    if (!device)
        return 0;
    FUZZ_CHECK(std::isfinite(device->pairedAt.referenceSeconds()));
    FUZZ_CHECK(LinkPairingStore::decode(LinkPairingStore::encode(*device)) == device);
    return 0;
}
