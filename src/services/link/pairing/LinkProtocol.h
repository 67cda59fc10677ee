#pragma once

#include <string_view>

// Constants of the device-link protocol that the phone application uses unchanged: a change here
// breaks every existing pairing. The labels are HKDF info inputs, taken as their bytes with no
// terminating NUL.
namespace LinkProtocol {

// The first 6 bytes of its derivation name the listener of one pairing.
inline constexpr std::string_view serviceNameLabel = "moravelle.link.service.v2";
// Its derivation is the TLS pre-shared key of the connection.
inline constexpr std::string_view tlsKeyLabel = "moravelle.link.tls.v2";
// Its derivation, as URL-safe Base64, is the password of every archive sent over the link.
inline constexpr std::string_view archivePasswordLabel = "moravelle.link.archive.v2";
// The first 16 bytes of its derivation make the phone's Bluetooth service identifier.
inline constexpr std::string_view proximityLabel = "moravelle.link.proximity.v2";

// The TLS pre-shared-key identity, the same for every pairing: the listener, not the identity,
// selects the key.
inline constexpr std::string_view pskIdentity = "moravelle-link";

// The DNS-SD service type of the listeners.
inline constexpr std::string_view serviceType = "_moravelle-xfer._tcp";

// The prefix of a listener's instance name.
inline constexpr std::string_view serviceNamePrefix = "Moravelle-";

// The protocol fixes these lengths.
static_assert(serviceNameLabel.size() == 25);
static_assert(tlsKeyLabel.size() == 21);
static_assert(archivePasswordLabel.size() == 25);
static_assert(proximityLabel.size() == 27);
static_assert(pskIdentity.size() == 14);

} // namespace LinkProtocol
