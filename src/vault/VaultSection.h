#pragma once

// The six sections of the vault, in the order of every list and menu.
enum class VaultSection
{
    passwords,
    codes,
    notes,
    audio,
    documents,
    photos,
};
