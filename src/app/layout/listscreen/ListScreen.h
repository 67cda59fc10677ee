#pragma once

#include "app/layout/CoalescedReload.h"
#include "app/sidebar/SidebarSelection.h"

#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class ListScreenModel;
class NoSelectionView;
class QAction;
class QLabel;
class QStackedWidget;
class QToolBar;
class ScreenToolbar;

// The frame of a section's list screen: the title and count over the list, beside the detail of
// the selection or the "No … Selected" placeholder; the screen's buttons and search field in the
// window's toolbar while it is shown; the alert for the model's failures; the rebuild that follows
// the model's search and folds at once and the store a moment later. Each screen adds its list,
// its detail and its commands, and reads what it lists in `fetch`.
class ListScreen : public QWidget
{
    Q_OBJECT
public:
    ~ListScreen() override;

    const SidebarSelection& selection() const { return m_selection; }
    // The sidebar's choice within the section: read again and rebuilt at once.
    void setSelection(const SidebarSelection& selection);
    // Reads and rebuilds now (the screen follows changes by itself, a moment later).
    void reload();

    // Lives in the window's toolbar while the screen is shown.
    QLineEdit* searchField() const { return m_search; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // The detail of the selection, or the placeholder.
    QWidget* detail() const;
    QMessageBox* alert() const { return m_alert; }
    // The toolbar's buttons that apply now, in their order.
    QList<QAction*> toolbarActions() const;
    // While a screen that loads its records in slices has not read all of them.
    virtual bool isLoading() const { return false; }

signals:
    // A load in slices listed all the records, or failed.
    void loaded();

protected:
    struct Frame
    {
        // Over the list outside "Recently Deleted".
        QString title;
        // The toolbar's search field.
        QString searchName;
        QString searchPlaceholder;
        // The placeholder of the detail while nothing is selected.
        QString noSelectionTitle;
        QString noSelectionSymbol;
    };

    ListScreen(QToolBar* toolBar, const SidebarSelection& selection, QWidget* parent);

    // Builds the frame around `list` once the screen's model exists. `actions` go into the
    // window's toolbar, in this order, before the search field.
    void buildFrame(ListScreenModel& model, QWidget* list, QList<QAction*> actions, const Frame& frame);

    // The section's title, or "Recently Deleted" while that is shown, over `subtitle`.
    void showTitles(const QString& subtitle);
    QStackedWidget* detailStack() const { return m_detailStack; }
    NoSelectionView* noSelectionView() const { return m_noSelection; }
    // What arrives together rebuilds once; a fetch first when any of it asked for one.
    void scheduleReload(bool fetch) { m_reload.schedule(fetch); }
    bool isFetchPending() const { return m_reload.isFetchPending(); }

    // Reads what the list shows; a failure goes to the model's alert.
    virtual void fetch() = 0;
    // The list, the titles, the detail and the commands from what was read.
    virtual void rebuild() = 0;
    // The model's selection changed.
    virtual void selectionChanged() = 0;
    // The toolbar's buttons and the menu commands for the selection as it is now.
    virtual void updateActions() = 0;

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildNow();
    void showAlert();
    void applyColours();

    QPointer<QToolBar> m_toolBar;
    SidebarSelection m_selection;
    ListScreenModel* m_model = nullptr;
    QList<QAction*> m_actions;
    QString m_sectionTitle;
    CoalescedReload m_reload { this, [this] { reload(); }, [this] { rebuildNow(); } };

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    NoSelectionView* m_noSelection = nullptr;
    // The toolbar may take it along when the window goes first.
    QPointer<QLineEdit> m_search;
    std::unique_ptr<ScreenToolbar> m_screenToolbar;
    QPointer<QMessageBox> m_alert;
};
