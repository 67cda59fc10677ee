#include "app/settings/SettingsWindow.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/settings/GeneralPane.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(AppModel& app, AppServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_app(app)
{
    setObjectName(QStringLiteral("settings"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin / 2, margin, margin);
    layout->setSpacing(margin);

    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(2);
    tabRow->addStretch(1);
    m_tabGroup = new QButtonGroup(this);
    for (const Tab& tab : tabs) {
        auto* button = new QToolButton;
        button->setText(QCoreApplication::translate("SettingsWindow", tab.title));
        button->setProperty("symbol", QString::fromLatin1(tab.symbol));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(22, 22));
        button->setFont(systemFont(11));
        button->setMinimumWidth(72);
        button->setCheckable(true);
        button->setAutoRaise(true);
        m_tabGroup->addButton(button, tab.pane);
        m_tabButtons.append(button);
        tabRow->addWidget(button);

        QWidget* pane = tab.pane == general ? static_cast<QWidget*>(new GeneralPane(app, services)) : new QWidget;
        pane->installEventFilter(this);
        m_panes.append(pane);
    }
    tabRow->addStretch(1);
    layout->addLayout(tabRow);

    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    for (QWidget* pane : std::as_const(m_panes)) {
        m_content->addWidget(pane);
        pane->hide();
    }
    layout->addLayout(m_content);

    updateIcons();
    connect(&Appearance::shared(), &Appearance::changed, this, &SettingsWindow::updateIcons);
    connect(m_tabGroup, &QButtonGroup::idClicked, this, &SettingsWindow::setCurrentIndex);
    setCurrentIndex(general);
}

void SettingsWindow::setPane(int index, QWidget* pane)
{
    if (index < 0 || index >= m_panes.size() || !pane)
        return;
    QWidget* old = m_panes.at(index);
    // The layout hands back the old item, which is ours to delete.
    delete m_content->replaceWidget(old, pane);
    m_panes[index] = pane;
    delete old;
    pane->installEventFilter(this);
    pane->setVisible(index == m_current);
    fitToPane();
}

GeneralPane* SettingsWindow::generalPane() const
{
    return qobject_cast<GeneralPane*>(m_panes.value(general));
}

void SettingsWindow::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_panes.size())
        return;
    m_current = index;
    m_tabButtons.at(index)->setChecked(true);
    // Only the selected pane is shown, so only it counts for the window's height.
    for (int i = 0; i < m_panes.size(); ++i) {
        if (i != index)
            m_panes.at(i)->hide();
    }
    if (QWidget* pane = m_panes.value(index))
        pane->show();
    setWindowTitle(m_tabButtons.at(index)->text());
    fitToPane();
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_placed || event->spontaneous())
        return;
    m_placed = true;
    // Left to the window manager, a new window lands in a corner of the screen, far from the
    // window it belongs to.
    QRect area;
    const QWidget* main = m_app.mainWindow();
    if (main && main->isVisible() && !main->isMinimized())
        area = main->frameGeometry();
    else if (const QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && watched == m_panes.value(m_current))
        QTimer::singleShot(0, this, &SettingsWindow::fitToPane);
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::updateIcons()
{
    for (QToolButton* button : std::as_const(m_tabButtons))
        button->setIcon(Symbols::icon(button->property("symbol").toString(), 20, Palette::primary()));
}

void SettingsWindow::fitToPane()
{
    QLayout* outer = layout();
    outer->invalidate();
    outer->activate();
    const int height
        = outer->hasHeightForWidth() ? outer->totalHeightForWidth(fixedWidth) : outer->totalSizeHint().height();
    setFixedSize(fixedWidth, height);
}

void SettingsWindow::showSheetInMainWindow(AppModel& app, const AppModel::Sheet& sheet)
{
    if (QWidget* window = app.mainWindow()) {
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->raise();
        window->activateWindow();
    }
    app.setSheet(sheet);
}
