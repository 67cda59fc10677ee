#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class LoginItemService;

// Whether Moravelle opens when the user logs in, for the General settings pane. Its fields mirror
// the desktop after every refresh and change. Main thread only.
class LoginItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool needsApproval READ needsApproval NOTIFY needsApprovalChanged)
public:
    // Reads the current state at once.
    explicit LoginItem(std::shared_ptr<LoginItemService> service = systemService(), QObject* parent = nullptr);
    ~LoginItem() override;

    // The desktop's own login items, for this application.
    static std::shared_ptr<LoginItemService> systemService();

    bool isEnabled() const { return m_isEnabled; }
    bool needsApproval() const { return m_needsApproval; }
    // The description of the last failed change; none after a successful one.
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    void refresh();
    // Asks the desktop for the change, then shows what the desktop reports, not what was asked.
    void setEnabled(bool enabled);

signals:
    void isEnabledChanged(bool isEnabled);
    void needsApprovalChanged(bool needsApproval);
    void errorMessageChanged();

private:
    void setErrorMessage(std::optional<QString> message);

    std::shared_ptr<LoginItemService> m_service;
    bool m_isEnabled = false;
    bool m_needsApproval = false;
    std::optional<QString> m_errorMessage;
};
