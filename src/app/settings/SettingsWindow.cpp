#include "app/settings/SettingsWindow.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/settings/GeneralPane.h"

#include <QCoreApplication>
#include <QTabBar>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(AppModel& app, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_app(app)
{
    setObjectName(QStringLiteral("settings"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin / 2, margin, margin);
    layout->setSpacing(margin);

    m_tabBar = new QTabBar;
    m_tabBar->setDocumentMode(true);
    m_tabBar->setExpanding(false);
    m_tabBar->setDrawBase(false);
    m_tabBar->setIconSize(QSize(18, 18));
    layout->addWidget(m_tabBar, 0, Qt::AlignHCenter);

    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_content);

    for (const Tab& tab : tabs) {
        const int index = m_tabBar->addTab(QCoreApplication::translate("SettingsWindow", tab.title));
        m_tabBar->setTabData(index, QString::fromLatin1(tab.symbol));
        QWidget* pane = tab.pane == general ? static_cast<QWidget*>(new GeneralPane(app)) : new QWidget;
        m_panes.append(pane);
        m_content->addWidget(pane);
        pane->setVisible(index == 0);
    }
    updateIcons();
    connect(&Appearance::shared(), &Appearance::changed, this, &SettingsWindow::updateIcons);
    connect(m_tabBar, &QTabBar::currentChanged, this, &SettingsWindow::select);
    select(0);
}

void SettingsWindow::setPane(int index, QWidget* pane)
{
    if (index < 0 || index >= m_panes.size() || !pane)
        return;
    QWidget* old = m_panes.at(index);
    m_content->replaceWidget(old, pane);
    m_panes[index] = pane;
    delete old;
    pane->setVisible(index == m_tabBar->currentIndex());
    fitToPane();
}

GeneralPane* SettingsWindow::generalPane() const
{
    return qobject_cast<GeneralPane*>(m_panes.value(general));
}

void SettingsWindow::select(int index)
{
    // Only the selected pane is shown, so only it counts for the window's height.
    for (int i = 0; i < m_panes.size(); ++i) {
        if (i != index)
            m_panes.at(i)->hide();
    }
    if (QWidget* pane = m_panes.value(index))
        pane->show();
    setWindowTitle(m_tabBar->tabText(index));
    fitToPane();
}

void SettingsWindow::updateIcons()
{
    for (int i = 0; i < m_tabBar->count(); ++i)
        m_tabBar->setTabIcon(i, Symbols::icon(m_tabBar->tabData(i).toString(), 16, Palette::primary()));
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
