#pragma once

#include "app/shell/AppModel.h"

class AppServices;

#include <QList>
#include <QWidget>
#include <array>

class GeneralPane;
class QButtonGroup;
class QToolButton;
class QVBoxLayout;

// The settings window: one tab per pane, chosen in a row of symbols over their titles, 520 wide, as tall as the
// selected pane, opening over the middle of the main window. It lives while the user keeps it open (it deletes
// itself on close). Main thread only.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fixedWidth = 520;
    static constexpr int margin = 20;

    enum Pane
    {
        general,
        security,
        autoFill,
        documents,
        backup,
    };

    struct Tab
    {
        Pane pane;
        const char* title; // translated in the SettingsWindow context
        const char* symbol;
    };
    // In the order of the tabs.
    static constexpr std::array<Tab, 5> tabs { {
        { general, QT_TRANSLATE_NOOP("SettingsWindow", "General"), "gearshape" },
        { security, QT_TRANSLATE_NOOP("SettingsWindow", "Security"), "lock" },
        { autoFill, QT_TRANSLATE_NOOP("SettingsWindow", "AutoFill"), "key.viewfinder" },
        { documents, QT_TRANSLATE_NOOP("SettingsWindow", "Documents"), "person.text.rectangle" },
        { backup, QT_TRANSLATE_NOOP("SettingsWindow", "Backup"), "externaldrive" },
    } };

    // Builds the General pane on the desktop's login items; the other panes start empty until
    // `setPane` gives them their content.
    SettingsWindow(AppModel& app, AppServices& services, QWidget* parent = nullptr);

    // Puts `pane` in the tab of `index` in place of what was there, which is deleted.
    void setPane(int index, QWidget* pane);
    QWidget* pane(int index) const { return m_panes.value(index); }
    GeneralPane* generalPane() const;
    // One per tab, in order: the symbol above the title; the symbol's name is the "symbol" property.
    const QList<QToolButton*>& tabButtons() const { return m_tabButtons; }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

    // Opens the main window (bringing it forward when it is open) and shows `sheet` over it.
    static void showSheetInMainWindow(AppModel& app, const AppModel::Sheet& sheet);

protected:
    // The shown pane's sections come and go (AutoFill turned on, a hint shown): the window follows.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The first showing centres the window on the main window (on its screen while it is hidden).
    void showEvent(QShowEvent* event) override;

private:
    void updateIcons();
    // The window's height follows the selected pane.
    void fitToPane();

    AppModel& m_app;
    QButtonGroup* m_tabGroup = nullptr;
    QList<QToolButton*> m_tabButtons;
    int m_current = -1;
    QVBoxLayout* m_content = nullptr;
    QList<QWidget*> m_panes;
    bool m_placed = false;
};
