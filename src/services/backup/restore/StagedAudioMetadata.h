#pragma once

#include <QString>
#include <QtGlobal>

// One merged audio list waiting in a staging folder to take the place of the vault's list of the
// same name.
struct StagedAudioMetadata
{
    // The vault's list file it replaces, as in "recordings.json".
    QString fileName;
    QString stagedURL;
    // What the vault gains through this file: new groups for "audio-groups.json", new items of the
    // kind (live and trashed) for a live list, nothing for a trash list.
    qsizetype addedCount = 0;

    bool operator==(const StagedAudioMetadata&) const = default;
};
