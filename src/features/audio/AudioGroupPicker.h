#pragma once

#include "vault/files/AudioGroup.h"

#include <QComboBox>
#include <QCoreApplication>
#include <optional>
#include <vector>

namespace AudioGroupPicker {

// "Other" then each group, the group's id as the entry's data. A chosen group that has gone shows
// no entry, but stays chosen.
inline void fill(QComboBox& picker, const std::vector<AudioGroup>& groups, const std::optional<QString>& chosenID)
{
    picker.clear();
    picker.addItem(QCoreApplication::translate("AudioGroupPicker", "Other"));
    int chosen = chosenID ? -1 : 0;
    for (const AudioGroup& group : groups) {
        picker.addItem(group.name, group.id);
        if (chosenID && group.id == *chosenID)
            chosen = picker.count() - 1;
    }
    picker.setCurrentIndex(chosen);
}

} // namespace AudioGroupPicker
