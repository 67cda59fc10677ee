#pragma once

#include "platform/windowsystem/WindowSystem.h"

#include <QSet>
#include <vector>

// A window system whose front window and focus the test sets, recording what it was asked.
class FakeWindowSystem : public WindowSystem
{
public:
    std::optional<ForeignWindow> frontmostForeignWindow() override { return frontmost; }
    void activate(const ForeignWindow& window) override { activated.push_back(window); }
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
    bool applicationActive = true;
    std::vector<ForeignWindow> activated;
    std::vector<QWindow*> ownActivations;
    std::vector<QWindow*> onAllWorkspaces;
    std::vector<Exclusion> exclusions;
    QSet<QWindow*> hiddenWindows;
};
