#pragma once

#include <QString>
#include <QWidget>

// The symbol in its tinted rounded square that opens a sheet's header (40 × 40).
class SheetHeaderBadge : public QWidget
{
public:
    SheetHeaderBadge(const QString& systemImage, int symbolPixelSize, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
    int m_symbolPixelSize;
};
