/*
 * Works a SecurityPane through its widgets, found by object name, and checks what reaches the
 * settings, the lock service, the vault store, the keychains and the link service. The fixture
 * supplies fakes and in-memory stores, and builds the pane on first use so that a test can prepare
 * settings before the pane reads them. The erase tests keep one order: unlock, fill the vault,
 * pair phones if needed, then press the erase button, which is disabled while the vault is locked.
 * Failures are switched on in the fakes and the store between those steps.
 */
#include "app/settings/SecurityPane.h"

#include "app/commands/GlobalHotKey.h"
#include "app/kit/Palette.h"
#include "common/Clock.h"
#include "platform/hotkey/KeyGrab.h"
#include "platform/paths/AppPaths.h"
#include "services/link/LinkService.h"
#include "support/FakeAppLayers.h"
#include "support/FakeCredentialIdentityStore.h"
#include "support/FakeNotificationCenter.h"
#include "support/PairedPhones.h"
#include "support/StoreSnapshot.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;
using State = VaultLockService::State;

// Takes whatever it is asked for, unless told to refuse.
class RecordingKeyGrab : public KeyGrab
{
public:
    // The references lead back to the fixture, because GlobalHotKey makes this object through a
    // factory and a test has no handle on it. Both targets must outlive the grab.
    explicit RecordingKeyGrab(QList<QKeyCombination>& grabs, bool& refuse)
        : m_grabs(grabs)
        , m_refuse(refuse)
    {
    }
    bool grab(Qt::Key key, Qt::KeyboardModifiers modifiers) override
    {
        // A refused grab leaves no entry, so after a refusal the last entry is still an earlier
        // call.
        if (m_refuse)
            return false;
        m_grabs.append(QKeyCombination(modifiers, key));
        return true;
    }
    // Logs an empty combination, so an empty list proves that there was neither a grab nor a
    // release.
    void release() override { m_grabs.append(QKeyCombination()); }

private:
    QList<QKeyCombination>& m_grabs;
    bool& m_refuse;
};

// The fake keychain, whose deletes of one service's items fail as a locked keyring would.
class PairingRefusingKeychain : public FakeKeychain
{
public:
    // Only the service is compared, so a refusal covers all accounts under it. It returns before
    // the fake is reached, which leaves the item in place.
    KeychainStatus remove(const KeychainQuery& query) override
    {
        if (refusedService && query.service == *refusedService)
            return KeychainStatus::interactionNotAllowed;
        return FakeKeychain::remove(query);
    }
    std::optional<QString> refusedService;
};

class SecurityPaneTest : public ::testing::Test
{
protected:
    SecurityPaneTest()
    {
        // Members are initialised before this body runs, so the services and the container already
        // exist when the folder of an earlier run is removed.
        QDir(AppPaths::vaultDir()).removeRecursively();
        AppPaths::vaultDir();
    }
    ~SecurityPaneTest() override
    {
        // This key is not a fixture member, so without clearing it would still be set when the
        // next test of the same process starts.
        currentVaultKey.clear();
        QDir(AppPaths::vaultDir()).removeRecursively();
    }

    SecurityPane& pane()
    {
        if (!m_pane) {
            // The eraser gets a callback that only counts, which lets a test see that the AutoFill
            // removal was asked for. Whether keys can be grabbed is passed as a function, so
            // changing canGrabKeys later reaches a pane that already exists.
            m_pane = std::make_unique<SecurityPane>(
                SecurityPane::Services { *services, context, layers.settings, hotKey, layers.windowSystem,
                                         SettingsViewModel::vaultEraser(vaultKeychain(), notifications, suggestions,
                                                                        [this] { ++autoFillRemovals; }),
                                         [this] { return canGrabKeys; } });
        }
        return *m_pane;
    }
    // The erase deletes the vault key from the keychain the lock service reads it from.
    Keychain& vaultKeychain() { return layers.keychain; }
    // Builds the pane if there is none yet. The result is null when no child has both this name
    // and this type, so the names used in the tests must match the pane's object names.
    template<typename T> T* child(const char* name) { return pane().findChild<T*>(QLatin1String(name)); }
    QStringList labels(QComboBox* picker)
    {
        QStringList out;
        for (int i = 0; i < picker->count(); ++i)
            out.append(picker->itemText(i));
        return out;
    }
    QVariantList values(QComboBox* picker)
    {
        QVariantList out;
        for (int i = 0; i < picker->count(); ++i)
            out.append(picker->itemData(i));
        return out;
    }
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is sent by hand after the index is in place.
    void choose(QComboBox* picker, int index)
    {
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }

    void unlock()
    {
        // The key has to be in the keychain before the unlock looks for it. The state is then
        // awaited, because the unlock need not be finished when the call returns.
        layers.putVaultKey();
        services->lock().unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return services->lock().state() == State::unlocked; }));
        ASSERT_TRUE(services->lock().hasVault());
    }
    void fillVault()
    {
        // encryptString takes no key argument, so tests call unlock first. One password and one
        // note give both kinds of record a row, which the failing erase needs: one kind is deleted
        // before the other fails.
        context.insert(std::make_shared<PassItem>(encryptString(u"mail"_s), QByteArray(), encryptString(u"me"_s),
                                                  encryptString(u"pw"_s), QByteArray(), std::nullopt, nullptr,
                                                  Timestamp::fromReferenceSeconds(1), std::nullopt));
        context.insert(std::make_shared<Note>(encryptString(u"t"_s), encryptString(u"b"_s), nullptr,
                                              Timestamp::fromReferenceSeconds(1), std::nullopt));
        context.save();
    }
    // Two phones, each with its item in the keychain.
    void pairPhones()
    {
        // The list's size gives the phones the times 1 and 2, so they differ and keep the order in
        // which pairings() is later compared with this list.
        for (const char* name : { "Ada's phone", "Work phone" })
            phones.append(PairedPhones::pair(*pairingKeychain, pairingService, QString::fromUtf8(name),
                                             Timestamp::fromReferenceSeconds(phones.size() + 1)));
        // The link service is made from the same keychain and service name that pairingItemPresent
        // reads. Tests that use services->link() call this helper first.
        services->setLink(PairedPhones::makeService(pairingKeychain, pairingService));
    }
    // Asks the keychain itself and not the link service, so a pairing that left the list but kept
    // its item, or the reverse, is noticed.
    bool pairingItemPresent(const PairedDevice& phone)
    {
        return PairedPhones::itemPresent(*pairingKeychain, pairingService, phone);
    }
    // Presses "Erase All Data…" and confirms with "Erase All Data".
    void eraseThroughConfirmation()
    {
        QTest::mouseClick(child<QPushButton>("eraseButton"), Qt::LeftButton);
        // The click returns while the box is still open, which is what lets the test reach its
        // buttons.
        QMessageBox* confirmation = pane().eraseConfirmation();
        ASSERT_TRUE(confirmation);
        EXPECT_EQ(confirmation->text(), u"Erase everything in Moravelle on this computer?"_s);
        // Found by its text, whereas Cancel can be fetched as a standard button. A changed caption
        // leaves this null and ends the helper at the assertion.
        QAbstractButton* erase = nullptr;
        for (QAbstractButton* button : confirmation->buttons()) {
            if (button->text() == u"Erase All Data"_s)
                erase = button;
        }
        ASSERT_TRUE(erase);
        // Callers check the outcome without waiting, so the erase has to be complete when this
        // click returns.
        erase->click();
        EXPECT_FALSE(pane().viewModel().isEraseConfirmationPresented());
    }

    // Order matters from here on: services is made from layers, context from container, and hotKey
    // uses the grab list and refusal flag above it. Destruction runs the other way round.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    ModelContext& context = container->mainContext();
    FakeNotificationCenter notifications;
    FakeCredentialIdentityStore suggestions;
    // Kept apart from the keychain in layers, which holds the vault key, so refusing to delete
    // pairings does not stop the vault key from being deleted.
    std::shared_ptr<PairingRefusingKeychain> pairingKeychain = std::make_shared<PairingRefusingKeychain>();
    QList<QKeyCombination> grabs;
    bool refuseGrabs = false;
    bool canGrabKeys = true;
    GlobalHotKey hotKey { [this] { return std::make_unique<RecordingKeyGrab>(grabs, refuseGrabs); } };
    const QString pairingService = QStringLiteral("Moravelle.link-pairing");
    QList<PairedDevice> phones;
    int autoFillRemovals = 0;

private:
    // Declared last and so destroyed first, while the services and settings it refers to still
    // exist.
    std::unique_ptr<SecurityPane> m_pane;
};

TEST_F(SecurityPaneTest, PickersOfferTheChoicesWithTheirLabelsAndShowTheDefaults)
{
    QComboBox* autoLock = child<QComboBox>("autoLockPicker");
    EXPECT_EQ(values(autoLock), (QVariantList { 0, 30, 60, 300, 900, -1 }));
    EXPECT_EQ(labels(autoLock),
              (QStringList { u"Immediately"_s, u"After 30 Seconds"_s, u"After 1 Minute"_s, u"After 5 Minutes"_s,
                             u"After 15 Minutes"_s, u"Never"_s }));
    EXPECT_EQ(autoLock->currentData(), 300);

    QComboBox* clipboard = child<QComboBox>("clipboardPicker");
    EXPECT_EQ(values(clipboard), (QVariantList { 30, 60, 90, 120, 0 }));
    EXPECT_EQ(labels(clipboard),
              (QStringList { u"After 30 Seconds"_s, u"After 60 Seconds"_s, u"After 90 Seconds"_s,
                             u"After 120 Seconds"_s, u"Never"_s }));
    EXPECT_EQ(clipboard->currentData(), 60);

    QComboBox* shortcut = child<QComboBox>("shortcutPicker");
    EXPECT_EQ(values(shortcut),
              (QVariantList { u"optionShiftSpace"_s, u"controlOptionSpace"_s, u"controlShiftSpace"_s, u"off"_s }));
    EXPECT_EQ(labels(shortcut),
              (QStringList { u"Alt+Shift+Space"_s, u"Ctrl+Alt+Space"_s, u"Ctrl+Shift+Space"_s, u"Off"_s }));
    EXPECT_EQ(shortcut->currentData(), u"optionShiftSpace"_s);

    // The two pickers store Never differently: index 5 of the first writes -1, because 0 there
    // means Immediately, while index 4 of the second writes 0.
    choose(autoLock, 5);
    choose(clipboard, 4);
    EXPECT_EQ(layers.settings.integer(SettingsKey::autoLockSeconds), -1);
    EXPECT_EQ(layers.settings.integer(SettingsKey::clipboardClearSeconds), 0);
}

TEST_F(SecurityPaneTest, StoredValuesThatMatchNoChoiceShowNoSelectionAndStayStored)
{
    // Each value is a near miss: 45 is a number that is not offered, "60s" would select the 60
    // entry if only its leading digits were read, and the last is a shortcut name missing from the
    // list.
    const QList<std::pair<QString, QString>> stored { { SettingsKey::autoLockSeconds, u"45"_s },
                                                      { SettingsKey::clipboardClearSeconds, u"60s"_s },
                                                      { SettingsKey::quickAccessShortcut, u"commandSpace"_s } };
    for (const auto& [key, text] : stored)
        layers.settings.setValue(key, text);
    pane();
    for (const char* name : { "autoLockPicker", "clipboardPicker", "shortcutPicker" })
        EXPECT_EQ(child<QComboBox>(name)->currentIndex(), -1) << name;
    for (const auto& [key, text] : stored)
        EXPECT_EQ(layers.settings.value(key).toString(), text);
    // An unknown shortcut must not fall back to registering the default one.
    EXPECT_TRUE(grabs.isEmpty());
}

TEST_F(SecurityPaneTest, TogglesWriteTheirSettingsAndScreenSharingIsOffered)
{
    // Stored before the pane is built, so the second switch has to read it at construction.
    layers.settings.setValue(SettingsKey::lockOnWindowClose, true);
    // The switches are told apart by their place in the child tree, so adding or moving one shifts
    // these indexes. The size is asserted before any is used.
    const QList<QCheckBox*> toggles = pane().findChildren<QCheckBox*>();
    ASSERT_EQ(toggles.size(), 3);
    EXPECT_TRUE(toggles[0]->isChecked()); // lock on sleep: the registered default
    EXPECT_TRUE(toggles[1]->isChecked());
    toggles[0]->click();
    EXPECT_FALSE(layers.settings.boolean(SettingsKey::lockOnSleep));

    // No window can be kept out of a capture here: the switch says so instead of pretending.
    EXPECT_FALSE(toggles[2]->isEnabled());
    EXPECT_EQ(child<QLabel>("screenSharingCaption")->text(), u"Not available on this system."_s);
}

TEST_F(SecurityPaneTest, ChangingTheShortcutRegistersItAndTheCaptionFollowsItsAvailability)
{
    QComboBox* picker = child<QComboBox>("shortcutPicker");
    QLabel* status = child<QLabel>("shortcutStatus");
    const QString hint = u"Search your passwords and copy a password, username or code from any app."_s;
    EXPECT_EQ(status->text(), hint);

    choose(picker, 2);
    EXPECT_EQ(layers.settings.string(SettingsKey::quickAccessShortcut), u"controlShiftSpace"_s);
    EXPECT_EQ(grabs.last(), QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Space));
    EXPECT_TRUE(hotKey.isRegistered());

    refuseGrabs = true;
    choose(picker, 1);
    EXPECT_TRUE(hotKey.isUnavailable());
    EXPECT_EQ(status->text(), u"Another app is using this shortcut. Choose a different one."_s);
    EXPECT_EQ(status->palette().color(QPalette::WindowText), Palette::danger());

    // Off must clear the failure as well as the registration, or the caption would still blame
    // another app.
    choose(picker, 3);
    EXPECT_FALSE(hotKey.isRegistered());
    EXPECT_EQ(status->text(), hint);

    // Where no grab is possible at all, the caption does not blame another app.
    canGrabKeys = false;
    // Grabs are still refused at this point, as in the step for index 1. The different caption
    // therefore comes from canGrabKeys alone.
    choose(picker, 0);
    EXPECT_TRUE(status->text().startsWith(u"This desktop doesn't let apps take a shortcut"_s))
        << qPrintable(status->text());
}

TEST_F(SecurityPaneTest, LockAndEraseNeedAnUnlockedVault)
{
    QPushButton* lock = child<QPushButton>("lockButton");
    QPushButton* erase = child<QPushButton>("eraseButton");
    EXPECT_FALSE(lock->isEnabled());
    EXPECT_FALSE(erase->isEnabled());
    // The palette is asked for each colour group by name, so both looks can be checked while the
    // button is disabled.
    EXPECT_NE(erase->palette().color(QPalette::Disabled, QPalette::ButtonText), Palette::danger())
        << "a disabled erase must not look like one that works";
    EXPECT_EQ(erase->palette().color(QPalette::Active, QPalette::ButtonText), Palette::danger());
    EXPECT_TRUE(child<QComboBox>("autoLockPicker")->isEnabled());

    unlock();
    EXPECT_TRUE(lock->isEnabled());
    EXPECT_TRUE(erase->isEnabled());
    QTest::mouseClick(lock, Qt::LeftButton);
    EXPECT_EQ(services->lock().state(), State::locked);
    EXPECT_FALSE(lock->isEnabled());
    EXPECT_FALSE(erase->isEnabled());
}

TEST_F(SecurityPaneTest, CancellingTheConfirmationChangesNothing)
{
    unlock();
    fillVault();
    const std::string before = StoreSnapshot::rows(*container);
    QTest::mouseClick(child<QPushButton>("eraseButton"), Qt::LeftButton);
    ASSERT_TRUE(pane().eraseConfirmation());
    pane().eraseConfirmation()->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(pane().viewModel().isEraseConfirmationPresented());
    EXPECT_EQ(StoreSnapshot::rows(*container), before);
    EXPECT_EQ(services->lock().state(), State::unlocked);
}

TEST_F(SecurityPaneTest, ErasingRemovesTheVaultAndThePairings)
{
    unlock();
    fillVault();
    pairPhones();
    // The link exists only after pairPhones, and the spy must be attached before the erase to
    // catch the signal.
    QSignalSpy stopped(services->link(), &LinkService::stopped);

    eraseThroughConfirmation();

    EXPECT_EQ(StoreSnapshot::rows(*container).find('|'), std::string::npos) << StoreSnapshot::rows(*container);
    EXPECT_EQ(services->lock().state(), State::locked);
    EXPECT_FALSE(services->lock().hasVault());
    // Looks in the keychain directly, since hasVault() gives only the lock service's answer.
    EXPECT_FALSE(layers.keychain.value(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount));
    EXPECT_EQ(autoFillRemovals, 1);
    // Stopped by the erase, and by the lock that comes with it.
    EXPECT_GE(stopped.size(), 1);
    EXPECT_FALSE(services->link()->isActive());
    EXPECT_TRUE(services->link()->pairings().isEmpty());
    for (const PairedDevice& phone : phones)
        EXPECT_FALSE(pairingItemPresent(phone));
    EXPECT_TRUE(pane().viewModel().errorMessage().isNull());
    EXPECT_FALSE(pane().errorAlert());
}

TEST_F(SecurityPaneTest, AFailedEraseIsReportedAndLeavesTheVaultAndTheLinkAlone)
{
    unlock();
    fillVault();
    pairPhones();
    const std::string before = StoreSnapshot::rows(*container);
    // The notes are deleted after the passwords: the passwords' deletion is pending when this fails.
    StoreSnapshot::failWritesTo(*container, "Note");

    eraseThroughConfirmation();

    QMessageBox* alert = pane().errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), u"Couldn't Erase Data"_s);
    EXPECT_FALSE(pane().viewModel().errorMessage().isEmpty());
    EXPECT_EQ(alert->informativeText(), pane().viewModel().errorMessage());
    // The password deletion that was pending at the failure must have been dropped from the
    // context.
    EXPECT_FALSE(context.hasChanges());
    StoreSnapshot::allowWritesTo(*container, "Note");
    // With writes allowed again, a deletion left pending would now reach the store and make the
    // rows differ from the snapshot.
    context.save();
    EXPECT_EQ(StoreSnapshot::rows(*container), before);
    EXPECT_TRUE(services->lock().hasVault());
    // A failed erase still ends locked, although the vault and its key remain.
    EXPECT_EQ(services->lock().state(), State::locked);
    EXPECT_EQ(services->link()->pairings(), phones);
    for (const PairedDevice& phone : phones)
        EXPECT_TRUE(pairingItemPresent(phone));

    alert->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(pane().viewModel().errorMessage().isNull());
    EXPECT_FALSE(pane().errorAlert());
}

TEST_F(SecurityPaneTest, APairingTheKeyringKeepsIsReportedAndStaysListed)
{
    unlock();
    fillVault();
    pairPhones();
    // Set only after pairing and only for the pairing service. The vault erase therefore succeeds
    // and the failure is limited to the phones.
    pairingKeychain->refusedService = pairingService;

    eraseThroughConfirmation();

    EXPECT_FALSE(services->lock().hasVault());
    EXPECT_EQ(services->link()->pairings(), phones);
    for (const PairedDevice& phone : phones)
        EXPECT_TRUE(pairingItemPresent(phone));
    QMessageBox* alert = pane().errorAlert();
    ASSERT_TRUE(alert);
    // Both phones appear, each with its own reason, so a failure on the first does not end the
    // attempt or hide the second.
    EXPECT_EQ(alert->informativeText(),
              u"The vault was erased, but the pairing of these phones could not be removed from the keyring: "
              "\u201CAda's phone\u201D (The keyring is locked and could not ask to be unlocked), "
              "\u201CWork phone\u201D (The keyring is locked and could not ask to be unlocked)."_s);
}

} // namespace
