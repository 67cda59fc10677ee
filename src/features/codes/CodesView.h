#pragma once

#include "app/kit/OneShotTimer.h"
#include "features/codes/CodesViewModel.h"

#include <QWidget>
#include <memory>
#include <vector>

class AppModel;
class AppServices;
class CodesGrid;
class ContentUnavailableView;
class ModelContext;
class QLabel;
class QLineEdit;
class QAbstractButton;
class QAction;
class QScrollArea;

// The codes section: every two-factor account of the vault as a card with its live code, a search
// over them, and a way to the passwords when there are none. A click on a card copies its code and
// selects it; Return and the menu command "Copy Two-Factor Code" copy the selected card's code
// again.
class CodesView : public QWidget
{
    Q_OBJECT
public:
    // `copiedTimer` times the "Copied" badge; tests pass one they move forward themselves.
    CodesView(AppModel& app, AppServices& services, ModelContext& context, QWidget* parent = nullptr,
              std::unique_ptr<OneShotTimer> copiedTimer = OneShotTimer::make());
    ~CodesView() override;

    CodesViewModel& viewModel() { return *m_viewModel; }
    // The cards shown now, after the search.
    const std::vector<CodesViewModel::Card>& cards() const { return m_cards; }

    // Copies the card's code as of now, selects the card and shows "Copied" on it.
    void copy(const CodesViewModel::Card& card);
    // Copies the selected card when it is shown; false when there is none.
    bool copySelected();
    // Reads the logins again; changes to the store arrive here together, once per turn of the
    // event loop.
    void refresh();

    CodesGrid* grid() const { return m_grid; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    QLineEdit* searchField() const { return m_searchField; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* footerLabel() const { return m_footerText; }
    // Shown in place of the cards when there are none to show.
    ContentUnavailableView* emptyState() const { return m_emptyState; }
    QAbstractButton* goToPasswordsButton() const { return m_goToPasswords; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The shown card that is selected, or null.
    const CodesViewModel::Card* selectedCard() const;
    void scheduleRefresh();
    void syncEmptyState();
    void publishActions();
    void applyColours();

    AppModel& m_app;
    AppServices& m_services;
    ModelContext& m_context;
    std::unique_ptr<CodesViewModel> m_viewModel;
    std::vector<CodesViewModel::Card> m_cards;
    bool m_refreshPending = false;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLineEdit* m_searchField = nullptr;
    QAction* m_searchSymbol = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    CodesGrid* m_grid = nullptr;
    QLabel* m_footerSymbol = nullptr;
    QLabel* m_footerText = nullptr;
    ContentUnavailableView* m_emptyState = nullptr;
    QAbstractButton* m_goToPasswords = nullptr;
};
