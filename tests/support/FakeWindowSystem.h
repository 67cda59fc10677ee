#pragma once

#include "platform/windowsystem/WindowSystem.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <vector>

// A window system whose front window and focus the test sets, recording what it was asked.
class FakeWindowSystem : public WindowSystem
{
public:
    std::optional<ForeignWindow> frontmostForeignWindow() override { return frontmost; }
    void activate(const ForeignWindow& window) override
    {
        activated.push_back(window);
        if (onActivate)
            onActivate(window);
    }
    QString title(const ForeignWindow& window) override { return titles.value(window.id); }
    bool isApplicationActive() override { return applicationActive; }
    void activateOwnWindow(QWindow& window) override { ownActivations.push_back(&window); }
    void showOnAllWorkspaces(QWindow& window) override { onAllWorkspaces.push_back(&window); }
    bool isHiddenByWindowManager(QWindow& window) override { return hiddenWindows.contains(&window); }
    bool canExcludeFromScreenSharing() override { return false; }
    bool setExcludedFromScreenSharing(QWindow& window, bool excluded) override
    {
        exclusions.push_back({ &window, excluded });
        return false;
    }

    struct Exclusion
    {
        QWindow* window;
        bool excluded;
    };

    std::optional<ForeignWindow> frontmost;
    QHash<quint64, QString> titles;
    // As the window manager answers an activation request, e.g. by making the window frontmost.
    std::function<void(const ForeignWindow&)> onActivate;
    bool applicationActive = true;
    std::vector<ForeignWindow> activated;
    std::vector<QWindow*> ownActivations;
    std::vector<QWindow*> onAllWorkspaces;
    std::vector<Exclusion> exclusions;
    QSet<QWindow*> hiddenWindows;
};
