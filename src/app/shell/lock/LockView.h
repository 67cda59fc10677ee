#pragma once

#include "app/kit/MoravelleBackground.h"

class BrandCapsuleButton;
class LockRingButton;
class LockViewModel;
class QLabel;

// The lock screen: greets the user, asks for the owner's authentication by itself when a vault
// exists, offers the one button that unlocks the vault or creates it, and shows the last error.
class LockView : public MoravelleBackground
{
    Q_OBJECT
public:
    // Takes ownership of `viewModel`.
    explicit LockView(LockViewModel* viewModel, QWidget* parent = nullptr);

    LockViewModel& viewModel() const { return *m_viewModel; }
    // The next showing asks for no unlock by itself: it follows a lock the user asked for.
    // Later showings (the window opened again) ask as usual.
    void waitForUserOnNextShowing() { m_waitsForUser = true; }

    // The parts, for whoever needs to look at them.
    LockRingButton* ringButton() const { return m_ring; }
    BrandCapsuleButton* mainButton() const { return m_mainButton; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* autoLockLabel() const { return m_autoLock; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void applyColours();
    void unlockOnShow();
    QWidget* symbolLabel(const QString& systemImage, QLabel* text);

    LockViewModel* m_viewModel;
    QLabel* m_brand = nullptr;
    QLabel* m_kicker = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    LockRingButton* m_ring = nullptr;
    QLabel* m_hint = nullptr;
    BrandCapsuleButton* m_mainButton = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_protected = nullptr;
    QLabel* m_autoLock = nullptr;
    QLabel* m_keyCap = nullptr;
    QLabel* m_locksAnyTime = nullptr;
    QList<QLabel*> m_symbols;
    // One automatic unlock per showing: a failed or cancelled one waits for the user.
    bool m_unlockedOnShow = false;
    bool m_waitsForUser = false;
};
