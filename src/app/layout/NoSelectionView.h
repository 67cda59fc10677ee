#pragma once

#include "app/layout/ContentUnavailableView.h"

// What a detail column shows while nothing is selected: a symbol, a title and an optional
// message, no actions.
class NoSelectionView : public ContentUnavailableView
{
    Q_OBJECT
public:
    NoSelectionView(const QString& title, const QString& systemImage,
                    const std::optional<QString>& message = std::nullopt, QWidget* parent = nullptr);
};
