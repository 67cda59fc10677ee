#pragma once

#include "services/link/wire/LinkDragItem.h"

#include <QCoreApplication>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;

// The caption in the middle of the screen while a dropped card lands: the record's title, the
// section and group it goes to, and that it is on its way from the phone.
class CaptionView
{
    Q_DECLARE_TR_FUNCTIONS(CaptionView)
public:
    static constexpr qreal maximumWidth = 560;
    static constexpr qreal horizontalPadding = 40;
    static constexpr qreal verticalPadding = 30;
    static constexpr qreal spacing = 12;
    static constexpr qreal cornerRadius = 28;

    CaptionView(LinkDragItem item, QString phoneName);

    const LinkDragItem& item() const { return m_item; }
    QString title() const;
    // The title as drawn: at most two lines, the last one elided when the title goes on.
    QStringList titleLines() const;
    static QString sectionName(LinkItemSelection::Kind kind);
    static QString sectionSymbol(LinkItemSelection::Kind kind);
    QString groupName() const;
    // What the bottom line says.
    QString footer() const;

    QSizeF size() const;
    // Draws the caption centred on `centre`, scaled about it and faded.
    void paint(QPainter& painter, const QPointF& centre, qreal scale, qreal opacity) const;

private:
    LinkDragItem m_item;
    QString m_phoneName;
};
