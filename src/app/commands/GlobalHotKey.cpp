/*
 * Holds at most one desktop-wide key and runs one stored action when it is pressed. Registering
 * first gives back the old key, then stores the action, then asks the grab for the new key; a
 * press comes back through the grab's signal to runAction. The grab is made lazily and reused for
 * later registrations.
 */
#include "app/commands/GlobalHotKey.h"

#include "platform/hotkey/X11KeyGrab.h"

namespace {

std::unique_ptr<GlobalHotKey>& sharedInstance()
{
    static std::unique_ptr<GlobalHotKey> instance;
    return instance;
}

} // namespace

GlobalHotKey::GlobalHotKey(GrabFactory makeGrab)
    : m_makeGrab(std::move(makeGrab))
{
}

GlobalHotKey::~GlobalHotKey() = default;

GlobalHotKey& GlobalHotKey::shared()
{
    std::unique_ptr<GlobalHotKey>& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<GlobalHotKey>([] { return std::make_unique<X11KeyGrab>(); });
    return *instance;
}

void GlobalHotKey::resetShared()
{
    sharedInstance().reset();
}

void GlobalHotKey::registerShortcut(QuickAccessShortcut shortcut, std::function<void()> action)
{
    unregister();
    m_action = std::move(action);
    // Off ends here with the action stored but no key held, and no grab is made for it.
    if (shortcut == QuickAccessShortcut::off)
        return;
    if (!m_grab) {
        // The press handler comes with the grab and stays for the life of this object.
        m_grab = m_makeGrab();
        connect(m_grab.get(), &KeyGrab::pressed, this, &GlobalHotKey::runAction);
    }
    m_isRegistered = m_grab->grab(quickAccessKey, quickAccessModifiers(shortcut));
    setUnavailable(!m_isRegistered);
}

void GlobalHotKey::unregister()
{
    // A held key implies that m_grab exists, so the flag also guards the pointer.
    if (m_isRegistered)
        m_grab->release();
    m_isRegistered = false;
    setUnavailable(false);
}

void GlobalHotKey::setUnavailable(bool unavailable)
{
    // Signals real changes only, so repeated unregistering stays silent.
    if (m_isUnavailable == unavailable)
        return;
    m_isUnavailable = unavailable;
    emit isUnavailableChanged(unavailable);
}

void GlobalHotKey::runAction()
{
    // A copy, so that an action which registers again cannot destroy itself while it runs.
    const std::function<void()> action = m_action;
    if (action)
        action();
}
