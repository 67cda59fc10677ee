#pragma once

#include "app/kit/MoravelleBackground.h"
#include "app/shell/AppModel.h"

#include <QDialog>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>

class AppServices;
class AudioLibrary;
class ModelContext;
class SidebarView;
class QAction;
class QSplitter;
class QToolBar;
class ToastOverlay;

// The window's content while the vault is unlocked: the sidebar and the screen of the chosen
// section, the lock button, the current toast, the one sheet any screen may ask for, and the work
// that runs once after every unlock.
class MainWindowView : public MoravelleBackground
{
    Q_OBJECT
public:
    static constexpr int detailMinimumWidth = 600;
    static constexpr int transitionMilliseconds = 220;
    static constexpr int transitionOffset = 8;

    MainWindowView(AppModel& app, AppServices& services, ModelContext& context, QWidget* parent = nullptr);
    ~MainWindowView() override;

    // The vault maintenance and the reload of the audio lists: the lists at once, after the purge of
    // the audio trash; the store's steps once a worker has searched the store, then `done`. What is
    // left of it goes with `owner` or a lock.
    static void runAfterUnlock(ModelContext& context, AudioLibrary& audio, QObject* owner,
                               std::function<void()> done = {});
    // Replaces what runs after an unlock (tests); set it before the view is first shown.
    void setAfterUnlockWork(std::function<void()> work) { m_afterUnlockWork = std::move(work); }

    // The screen of the current section, and the open sheet (none when closed).
    QWidget* detail() const { return m_screen.widget; }
    QDialog* sheet() const { return m_sheet; }
    // Feature screens add their own buttons after the lock button's spacer.
    QToolBar* toolBar() const { return m_toolBar; }
    QAction* lockAction() const { return m_lockAction; }
    SidebarView* sidebar() const { return m_sidebar; }
    ToastOverlay* toastOverlay() const { return m_toastOverlay; }
    bool isTransitioning() const { return m_transition.state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Screen
    {
        QPointer<QWidget> widget;
        VaultSection section = VaultSection::passwords;
        // Hands a new selection of the same section to the screen.
        std::function<void(const SidebarSelection&)> select;
    };

    Screen makeDetail(const SidebarSelection& selection);
    QDialog* makeSheetContent(const AppModel::Sheet& sheet);

    void selectionChanged();
    void finishTransition();
    void layoutDetail(qreal progress);
    void syncSheet();
    void afterUnlock();
    void applyColours();

    AppModel& m_app;
    AppServices& m_services;
    ModelContext& m_context;
    std::function<void()> m_afterUnlockWork;
    std::optional<qint64> m_lastUnlockGeneration;

    SidebarView* m_sidebar = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_detailHost = nullptr;
    QToolBar* m_toolBar = nullptr;
    QAction* m_lockAction = nullptr;
    ToastOverlay* m_toastOverlay = nullptr;

    Screen m_screen;
    QPointer<QWidget> m_outgoing;
    QVariantAnimation m_transition;
    qreal m_offset = transitionOffset;

    QPointer<QDialog> m_sheet;
    QString m_sheetID;
};
