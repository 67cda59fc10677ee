/*
 * Shows the vault sections as a list kept in step with the model's selection in both directions.
 * Choosing a row sets the selection, and a selection change from elsewhere moves the row through
 * showSelection(). Each side compares before it writes, which ends the loop between them. Colours
 * are worked out again whenever the appearance changes.
 */
#include "app/PlaceholderSidebar.h"

#include "app/AppModel.h"
#include "app/Palette.h"
#include "app/Symbols.h"

#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

PlaceholderSidebar::PlaceholderSidebar(AppModel& app, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(200);
    setMaximumWidth(300);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    m_list->setSpacing(1);
    QFont font;
    font.setPixelSize(13);
    m_list->setFont(font);
    // Rows follow the order of allVaultSections, so a row number is also an index into it.
    for (const VaultSection section : allVaultSections) {
        auto* item = new QListWidgetItem(title(section), m_list);
        item->setData(Qt::UserRole, static_cast<int>(section));
        item->setSizeHint(QSize(0, 28));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 12, 10, 12);
    layout->addWidget(m_list);

    // The row is -1 when nothing is current. Without the section comparison, a row moved by
    // showSelection() would overwrite the model's selection with the plain section.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(allVaultSections.size())
            && m_app.selection().section() != allVaultSections[size_t(row)])
            m_app.setSelection(SidebarSelection::vault(allVaultSections[size_t(row)]));
    });
    connect(&m_app, &AppModel::selectionChanged, this, &PlaceholderSidebar::showSelection);
    connect(&Appearance::shared(), &Appearance::changed, this, &PlaceholderSidebar::applyColours);
    applyColours();
    showSelection();
}

void PlaceholderSidebar::showSelection()
{
    const VaultSection section = m_app.selection().section();
    for (size_t row = 0; row < allVaultSections.size(); ++row) {
        if (allVaultSections[row] == section && m_list->currentRow() != int(row))
            m_list->setCurrentRow(int(row));
    }
}

void PlaceholderSidebar::applyColours()
{
    const QColor text = Palette::primary();
    const QColor accent = Palette::interfaceAccent();
    QColor selected = accent;
    selected.setAlphaF(0.22f);
    // HexArgb keeps the alpha: 0.22 becomes the leading 38 in #38rrggbb. The default name format
    // would drop it and paint a solid bar.
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: %1; outline: none; }"
                                         "QListWidget::item { border-radius: 6px; padding-left: 4px; }"
                                         "QListWidget::item:selected { background: %2; color: %1; }")
                              .arg(text.name(QColor::HexArgb), selected.name(QColor::HexArgb)));
    // The style sheet does not recolour icons, so each is made again in the new accent.
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const auto section = static_cast<VaultSection>(item->data(Qt::UserRole).toInt());
        item->setIcon(Symbols::icon(systemImage(section), 13, accent));
    }
    update();
}

void PlaceholderSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::material(Palette::Material::ultraThin));
    QColor edge = Palette::primary(Palette::current(), 0.10);
    // Drawn after the background so that the line stays visible; at width 232 it fills column 231.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), edge);
}
