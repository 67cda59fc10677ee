#pragma once

#include "app/layout/text/MenuText.h"
#include "vault/files/AudioGroup.h"

#include <QComboBox>
#include <QCoreApplication>
#include <optional>
#include <vector>

namespace AudioGroupPicker {

// "Other" then each group, the group's id as the entry's data, its name cut to a menu's width. A
// chosen group that has gone shows no entry, but stays chosen.
inline void fill(QComboBox& picker, const std::vector<AudioGroup>& groups, const std::optional<QString>& chosenID)
{
    // As wide as its place gives it, whatever the names.
    picker.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker.setMinimumContentsLength(16);
    picker.clear();
    picker.addItem(QCoreApplication::translate("AudioGroupPicker", "Other"));
    int chosen = chosenID ? -1 : 0;
    for (const AudioGroup& group : groups) {
        picker.addItem(MenuText::elided(group.name, picker.font()), group.id);
        if (chosenID && group.id == *chosenID)
            chosen = picker.count() - 1;
    }
    picker.setCurrentIndex(chosen);
}

} // namespace AudioGroupPicker
