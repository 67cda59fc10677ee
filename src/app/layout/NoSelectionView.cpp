/*
 * Hands title, symbol and message straight to the base view and adds nothing of its own.
 */
#include "app/layout/NoSelectionView.h"

NoSelectionView::NoSelectionView(const QString& title, const QString& systemImage,
                                 const std::optional<QString>& message, QWidget* parent)
    : ContentUnavailableView(title, systemImage, message, parent)
{
}
