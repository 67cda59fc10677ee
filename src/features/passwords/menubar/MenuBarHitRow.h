#pragma once

#include "credentials/totp/TOTPAccount.h"
#include "features/passwords/menubar/MenuBarViewModel.h"

#include <QWidget>
#include <optional>

class IconButton;
class QLabel;
class TOTPCodeText;
class TOTPLiveCode;

// One hit of the menu-bar search: the service's logo, name and username with buttons that copy the
// username and the password, and under them, when the login has a two-factor account, its live
// code with a button that copies it. The row itself does not react to clicks; the highlight is the
// keyboard's choice, set by the view.
class MenuBarHitRow : public QWidget
{
    Q_OBJECT
public:
    MenuBarHitRow(const MenuBarViewModel::Result& result, std::optional<TOTPAccount> account,
                  QWidget* parent = nullptr);

    const QUuid& id() const { return m_id; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool hasCodeLine() const { return m_codeLine != nullptr; }

signals:
    void copyRequested(MenuBarViewModel::CopyKind kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QUuid m_id;
    bool m_highlighted = false;
    QLabel* m_username = nullptr;
    IconButton* m_copyUsername = nullptr;
    IconButton* m_copyPassword = nullptr;
    QWidget* m_codeLine = nullptr;
    TOTPCodeText* m_code = nullptr;
    QLabel* m_remaining = nullptr;
    IconButton* m_copyCode = nullptr;
    TOTPLiveCode* m_liveCode = nullptr;
};
