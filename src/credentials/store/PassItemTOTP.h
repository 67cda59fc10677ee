#pragma once

#include "credentials/totp/TOTPAccount.h"

#include <optional>

class PassItem;

// The two-factor account of a saved login, read from its sealed URI; nullopt when there is none or
// it cannot be opened, decoded or parsed. Here rather than on the record, because the store knows
// nothing of two-factor accounts.
std::optional<TOTPAccount> totpAccount(const PassItem& item);
