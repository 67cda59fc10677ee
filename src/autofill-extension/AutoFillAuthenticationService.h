#pragma once

#include "common/Error.h"
#include "vault/crypto/SymmetricKey.h"

#include <atomic>
#include <memory>

class Keychain;
class OwnerAuthenticator;

// A request that was given up while it waited; whatever it would have given is dropped.
class AutoFillCancellationError : public Error
{
public:
    AutoFillCancellationError()
        : Error("AutoFillCancellationError", 0)
    {
    }
};

// Set by whoever gave up a request; the work checks it where the request allows.
using AutoFillCancellation = std::shared_ptr<std::atomic<bool>>;

// The plug-in's unlock: the owner proves who they are, then the vault key is read from the
// keychain with that proof. Keeps nothing between calls.
class AutoFillAuthenticationService
{
public:
    AutoFillAuthenticationService(Keychain& keychain, OwnerAuthenticator& authenticator);

    // Blocks while the owner answers the prompt: call it off the main thread. Throws
    // AutoFillStoreError (unavailable, disabled; before any prompt), OwnerAuthenticationError,
    // KeychainError with the keychain's status (unknown when it gave no data), CipherError when the
    // stored key is no AES-256 key, and AutoFillCancellationError when `cancellation` was set by the
    // time the key was read.
    SymmetricKey unlock(const AutoFillCancellation& cancellation = nullptr) const;

private:
    Keychain& m_keychain;
    OwnerAuthenticator& m_authenticator;
};
