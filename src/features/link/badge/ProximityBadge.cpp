#include "features/link/badge/ProximityBadge.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "services/link/proximity/ProximityMonitor.h"

#include <QHBoxLayout>
#include <QLabel>

std::optional<ProximityBadge::Look> ProximityBadge::look(const QUuid& device, const QString& name,
                                                         const ProximityMonitor* proximity)
{
    if (!proximity)
        return std::nullopt;
    const QString silenced = QStringLiteral("antenna.radiowaves.left.and.right.slash");
    switch (proximity->bluetooth()) {
    case ProximityMonitor::BluetoothState::off:
        return Look { silenced, Palette::warning(),
                      tr("Turn on Bluetooth so this computer can tell when %1 is right next to it.").arg(name) };
    case ProximityMonitor::BluetoothState::notAllowed:
        return Look { silenced, Palette::warning(),
                      tr("Allow Moravelle to use Bluetooth: the system's Bluetooth service refused it access.") };
    case ProximityMonitor::BluetoothState::unavailable:
        return Look { silenced, Palette::warning(), tr("Bluetooth isn't available on this computer.") };
    case ProximityMonitor::BluetoothState::on:
    case ProximityMonitor::BluetoothState::unknown:
        break;
    }
    // While the radio's state is unknown, whatever readings exist still answer.
    if (proximity->isNear(device))
        return Look { QStringLiteral("iphone.gen3.radiowaves.left.and.right"), Palette::accent(),
                      tr("%1 is right next to this computer").arg(name) };
    if (proximity->isInRange(device))
        return Look { QStringLiteral("iphone.gen3"), Palette::secondary(),
                      tr("%1 is nearby. Bring it closer to drag items across.").arg(name) };
    return Look { QStringLiteral("iphone.gen3.slash"), Palette::secondary(), tr("%1 isn't nearby").arg(name) };
}

ProximityBadge::ProximityBadge(const PairedDevice& device, ProximityMonitor* proximity, QWidget* parent)
    : QWidget(parent)
    , m_id(device.id)
    , m_name(device.name)
    , m_proximity(proximity)
{
    setObjectName(QStringLiteral("proximityBadge"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_symbol = new QLabel(this);
    m_symbol->setObjectName(QStringLiteral("badgeSymbol"));
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("badgeText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(systemFont(12));
    m_text->setWordWrap(true);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    m_text->setPalette(palette);
    row->addWidget(m_text, 1);

    if (proximity) {
        connect(proximity, &ProximityMonitor::bluetoothChanged, this, &ProximityBadge::refresh);
        connect(proximity, &ProximityMonitor::readingsChanged, this, &ProximityBadge::refresh);
        connect(proximity, &ProximityMonitor::nearChanged, this, &ProximityBadge::refresh);
        connect(proximity, &QObject::destroyed, this, &ProximityBadge::refresh, Qt::QueuedConnection);
    }
    refresh();
}

QSize ProximityBadge::sizeHint() const
{
    // A centred parent gives the badge its hinted width but sizes its own height for the width it
    // has; a wrapped label's narrower hint would put two lines in one line's height.
    const int oneLine = m_symbol->sizeHint().width() + layout()->spacing()
        + m_text->fontMetrics().horizontalAdvance(m_text->text()) + 2 * m_text->margin() + 1;
    return { oneLine, layout()->heightForWidth(oneLine) };
}

void ProximityBadge::refresh()
{
    const std::optional<Look> next = look(m_id, m_name, m_proximity);
    if (next == m_look && !m_text->text().isEmpty())
        return;
    m_look = next;
    if (!m_look) {
        setVisible(false);
        setAccessibleName(QString());
        return;
    }
    m_symbol->setPixmap(Symbols::pixmap(m_look->symbol, 12, m_look->symbolColour, devicePixelRatioF()));
    m_text->setText(m_look->text);
    updateGeometry();
    // Read as one element: the symbol only repeats what the text says.
    setAccessibleName(m_look->text);
}
