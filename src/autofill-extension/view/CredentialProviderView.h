#pragma once

#include "autofill-extension/CredentialProviderViewModel.h"

#include <QWidget>
#include <functional>

class CredentialListModel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

// The plug-in's whole interface, 420 x 380: a spinner while the owner unlocks, the logins (or
// those with codes) with search and suggestions, the configuration screen and the error screen,
// as the model's mode says. Changes nothing in the model but its search text.
class CredentialProviderView : public QWidget
{
    Q_OBJECT
public:
    CredentialProviderView(CredentialProviderViewModel& model, std::function<void(const AutoFillCredential&)> select,
                           std::function<void()> cancel, std::function<void()> finishConfiguration,
                           QWidget* parent = nullptr);
    ~CredentialProviderView() override;

    static constexpr int width = 420;
    static constexpr int height = 380;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeLoadingPage();
    QWidget* makeMessagePage(int symbol, const QString& text, const QString& buttonText, QLabel** textLabel,
                             QPushButton** button);
    QWidget* makeListPage();
    void showMode();
    void refreshRows();
    void pickRow(const QModelIndex& index);
    // Moves the list's current login by `step` rows, passing over section headings.
    void moveCurrent(int step);

    CredentialProviderViewModel& m_model;
    std::function<void(const AutoFillCredential&)> m_select;
    std::function<void()> m_cancel;
    std::function<void()> m_finishConfiguration;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_configurationPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QWidget* m_listPage = nullptr;
    QPushButton* m_doneButton = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_emptyText = nullptr;
    CredentialListModel* m_rows = nullptr;
};
