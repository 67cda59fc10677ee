#pragma once

#include "common/Timestamp.h"
#include "features/passwords/menubar/MenuBarViewModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class AppServices;
class BrandCapsuleButton;
class IconButton;
class LinkButton;
class MenuBarHitRow;
class ModelContext;
class QFrame;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QuickNewPasswordForm;

// The small search-and-copy window of the tray popup and of Quick Access: while the vault is
// locked it offers to unlock it; once unlocked, the user types part of a login's service, nickname
// or username, picks one of at most six hits with the arrow keys and copies its password, username
// or current code with Return and a modifier or with the hit's buttons. It also lists the last
// copies, tells when the clipboard clears, and opens the quick form for a new login. The footer
// leads to the settings, the main window and the lock.
//
// `onFinish` runs after a copy that put something on the clipboard, after the quick form saved, and
// on Escape; it runs inside the view's own event handling, so a host that drops the view then does
// so with deleteLater.
class MenuBarExtraView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultWidth = 360;

    enum class Content
    {
        locked,
        search,
        quickForm,
    };

    // What a key pressed in the search field does.
    enum class KeyAction
    {
        next,
        previous,
        copySelected,
        newPassword,
        finish,
    };
    struct KeyBinding
    {
        Qt::Key key;
        // Only with exactly these modifiers (the keypad's aside); none means any modifiers.
        std::optional<Qt::KeyboardModifiers> exactModifiers;
        KeyAction action;
    };
    // The search field's keys, in the order they are looked up.
    static std::span<const KeyBinding> keyTable();

    MenuBarExtraView(AppServices& services, ModelContext& context, int width = defaultWidth,
                     const QString& initialQuery = {}, std::function<void()> onFinish = {}, QWidget* parent = nullptr);
    ~MenuBarExtraView() override;

    Content content() const { return m_content; }
    MenuBarViewModel& viewModel() { return m_viewModel; }
    // The hits shown now, at most `MenuBarViewModel::maximumResults`.
    const std::vector<MenuBarViewModel::Result>& results() const { return m_results; }
    // May lie outside the results after the logins changed under the same query: then no hit is
    // highlighted and Return does nothing until an arrow key or a new query.
    int selectedIndex() const { return m_selectedIndex; }
    // The service the quick form was opened for; kept through a lock.
    const std::optional<QString>& newPasswordService() const { return m_newPasswordService; }

    // Copies the hit's field and finishes; false, without finishing, when nothing was copied.
    bool copy(MenuBarViewModel::CopyKind kind, const MenuBarViewModel::Result& result);
    // Return with these modifiers on the highlighted hit: Alt copies the code (Alt wins), Shift the
    // username, anything else the password. False (not handled) when no hit is highlighted.
    bool copySelected(Qt::KeyboardModifiers modifiers);
    // Opens the quick form for the query trimmed of spaces and tabs (possibly empty).
    void startNewPassword();

    QSize sizeHint() const override;

signals:
    // "Open Moravelle": the host activates the application and shows the main window.
    void openMainWindowRequested();
    // "Settings": the host activates the application and shows the settings window.
    void openSettingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildLocked();
    QWidget* buildSearch();
    QWidget* buildFooter();
    // The content for the lock state and the quick form's service.
    void showContent();
    // What the search does each time it comes on screen: the initial query into an empty field,
    // and the cursor into it.
    void searchAppeared();
    // The answer to a key in the search field; with `perform` false nothing changes.
    bool handleSearchKey(const QKeyEvent& key, bool perform);
    bool moveSelection(int step);
    void refreshResults();
    void showHighlight();
    void refreshRecentCopies();
    void refreshDates();
    void applyColours();
    void contentChanged();
    void finish();

    AppServices& m_services;
    ModelContext& m_context;
    int m_width;
    QString m_initialQuery;
    std::function<void()> m_onFinish;

    MenuBarViewModel m_viewModel;
    std::vector<MenuBarViewModel::Result> m_results;
    MenuBarViewModel::Items m_items;
    bool m_itemsStale = true;
    int m_selectedIndex = 0;
    std::optional<QString> m_newPasswordService;
    Content m_content = Content::locked;
    bool m_contentShown = false;

    QWidget* m_locked = nullptr;
    BrandCapsuleButton* m_unlock = nullptr;
    QLabel* m_lockedSymbol = nullptr;

    QWidget* m_search = nullptr;
    QWidget* m_searchRow = nullptr;
    QLabel* m_searchSymbol = nullptr;
    QLineEdit* m_field = nullptr;
    IconButton* m_generate = nullptr;
    QWidget* m_resultsLabel = nullptr;
    QWidget* m_hitList = nullptr;
    QVBoxLayout* m_hitLayout = nullptr;
    std::vector<MenuBarHitRow*> m_hits;
    QLabel* m_hint = nullptr;
    QWidget* m_noMatch = nullptr;
    QLabel* m_noMatchText = nullptr;
    LinkButton* m_noMatchLink = nullptr;
    QWidget* m_recentLabel = nullptr;
    QWidget* m_recentList = nullptr;
    QVBoxLayout* m_recentLayout = nullptr;
    // Each copy's age label with the moment of the copy.
    std::vector<std::pair<QLabel*, Timestamp>> m_recentAges;

    QWidget* m_formHost = nullptr;
    QPointer<QuickNewPasswordForm> m_form;

    QFrame* m_divider = nullptr;
    QLabel* m_clipboardStatus = nullptr;
    IconButton* m_settings = nullptr;
    IconButton* m_lock = nullptr;
    BrandCapsuleButton* m_openMain = nullptr;

    // Keeps the ages and the clearing countdown current while the view is on screen.
    QTimer m_dateTimer;
};
