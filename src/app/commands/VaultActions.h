#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

// What the focused screen lets the menu commands do; an empty action means the screen does not
// offer it.
struct VaultActions
{
    std::function<void()> newItem;
    std::function<void()> importFiles;
    std::function<void()> edit;
    std::function<void()> moveToTrash;
    std::function<void()> copyPassword;
    std::function<void()> copyUsername;
    std::function<void()> copyCode;
    std::function<void()> togglePlayback;
    std::function<void()> skipBackward;
    std::function<void()> skipForward;
    std::function<void()> toggleRecordingPause;
};

// The actions of the screens that are shown: a screen publishes its actions while it is shown and
// withdraws them when it goes. The focused ones are those of a shown screen in the active window.
// Main thread only.
class FocusedVaultActions : public QObject
{
    Q_OBJECT
public:
    static FocusedVaultActions& shared();

    // Replaces what `screen` published before; withdrawn when the screen is destroyed.
    void publish(QWidget* screen, VaultActions actions);
    void withdraw(QWidget* screen);
    // The actions of the visible screen in the active window; none when there is no such screen.
    std::optional<VaultActions> current() const;

signals:
    void changed();

private:
    FocusedVaultActions();

    QHash<QWidget*, VaultActions> m_actions;
};
