/*
 * Builds the whole dialog in its constructor: a centred title with a close button below it at the
 * right.
 */
#include "app/shell/PlaceholderSheet.h"

#include "app/kit/BrandCapsuleButton.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderSheet::PlaceholderSheet(const QString& sheetName, const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_sheetName(sheetName)
{
    setObjectName(sheetName);
    setWindowTitle(title);
    auto* label = new QLabel(title, this);
    QFont font;
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    auto* close = new BrandCapsuleButton(tr("Close"), false, this);
    // The button takes the same path as Esc in a QDialog, so both ways of closing give the result
    // Rejected.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->addWidget(label);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(420, 160);
}
