/*
 * Shares one process-wide instance whose answer is a future that already holds true, so a request
 * does not wait.
 */
#include "services/audio/recorder/MicrophonePermission.h"

namespace MicrophonePermissionSystem {

class Granted final : public MicrophonePermission
{
public:
    QFuture<bool> requestAccess() override { return QtFuture::makeReadyFuture(true); }
};

} // namespace MicrophonePermissionSystem

MicrophonePermission& MicrophonePermission::system()
{
    static MicrophonePermissionSystem::Granted granted;
    return granted;
}
