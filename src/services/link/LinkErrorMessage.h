#pragma once

#include <QString>
#include <exception>

// The one sentence the device link shows for a failure, or sends to the phone in a failure
// message: wording that fits the link for the few backup errors a transfer meets, the link's own
// texts for its errors, the error's own description otherwise. Never throws.
QString linkErrorMessage(const std::exception_ptr& error);
