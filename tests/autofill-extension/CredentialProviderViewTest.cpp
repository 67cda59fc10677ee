/*
 * Checks the credential picker's widgets with simulated keys and clicks, and looks at the screen,
 * rows and texts they show. The fixture's tests work on one model: logins go into a temporary
 * shared folder, the model unlocks and reads them, and the widgets are examined once the mode has
 * left loading. The view reports back through three callbacks that append to one list, so a test
 * can compare what happened and in what order. The last test uses none of this and loads the built
 * module as a plug-in.
 */
#include "autofill-extension/view/CredentialProviderView.h"

#include "autofill-extension/ProviderFixture.h"
#include "autofill-extension/view/CredentialListModel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPluginLoader>
#include <QPushButton>
#include <QStackedWidget>

namespace CredentialProviderViewTestDetail {

using Mode = CredentialProviderViewModel::Mode;

} // namespace CredentialProviderViewTestDetail

using namespace CredentialProviderViewTestDetail;

// The view as the controller builds it, its actions recorded, over a model that the test loads.
class CredentialProviderViewTest : public ProviderFixture
{
protected:
    void SetUp() override
    {
        ProviderFixture::SetUp();
        // The outer optional has to be engaged and the inner one empty, which makes ScriptedOwner
        // answer each prompt with success. A plain std::nullopt would clear the outer one and
        // leave the unlock waiting for an answer.
        owner.answerAtOnce = std::optional<OwnerAuthenticationError::Code>();
        view = std::make_unique<CredentialProviderView>(
            model, [this](const AutoFillCredential& login) { actions.append(QStringLiteral("select ") + login.title); },
            [this] { actions.append(QStringLiteral("cancel")); }, [this] { actions.append(QStringLiteral("finish")); });
        view->show();
        // The key tests send to QApplication::focusWidget(), which is null while no window of this
        // program is active.
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    void load(const QList<AutoFillCredential>& logins, const QStringList& services = {}, bool codes = false)
    {
        folder.write(logins, key);
        model.prepare(services, codes);
        // Ends on the first mode other than loading, error included, so a second load in one test
        // counts on prepare() going back to loading before it returns. A timeout records a failure
        // but lets the test run on, since a fatal assertion leaves only its own function.
        waitUntil([&] { return model.mode() != Mode::loading; });
    }

    // Searches at any depth by type and object name, and gives null when either differs. Callers
    // use the result unchecked, so these names must stay the ones the view sets.
    template<typename T> T* child(const char* name) { return view->findChild<T*>(QLatin1String(name)); }

    QListView* list() { return child<QListView>("credentialList"); }

    // Every row's first line, headings in brackets.
    QStringList rows()
    {
        QStringList result;
        const QAbstractItemModel* rows = list()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            const QString text = index.data().toString();
            result.append(index.data(CredentialListModel::HeadingRole).toBool() ? u'[' + text + u']' : text);
        }
        return result;
    }

    QWidget* currentPage() { return view->findChild<QStackedWidget*>()->currentWidget(); }

    // Asks whether the label or a parent below the view is hidden, leaving aside whether the
    // window itself is on screen.
    bool emptyTextShown() { return child<QLabel>("emptyText")->isVisibleTo(view.get()); }

    void type(const QString& text) { QTest::keyClicks(child<QLineEdit>("searchField"), text); }

    CredentialProviderViewModel model { AutoFillAuthenticationService(keychain, owner) };
    std::unique_ptr<CredentialProviderView> view;
    QStringList actions;
};

TEST_F(CredentialProviderViewTest, ShowsOneScreenPerMode)
{
    EXPECT_EQ(view->size(), QSize(420, 380));
    EXPECT_TRUE(child<QLabel>("loadingText")->isVisible());
    EXPECT_EQ(child<QLabel>("loadingText")->text(), QStringLiteral("Unlocking Moravelle…"));
    EXPECT_EQ(child<QLabel>("headerTitle")->text(), QStringLiteral("Moravelle"));

    model.setMode(Mode::configuration);
    EXPECT_TRUE(child<QPushButton>("doneButton")->isVisible());
    EXPECT_TRUE(currentPage()->findChild<QLabel*>()->text().startsWith(QStringLiteral("Open Moravelle and turn on")));

    folder.setEnabled(false);
    model.prepare({}, false);
    waitUntil([&] { return model.mode() == Mode::error; });
    EXPECT_TRUE(child<QPushButton>("closeButton")->isVisible());
    EXPECT_EQ(child<QLabel>("errorText")->text(),
              QStringLiteral("Open Moravelle and turn on Password AutoFill in Settings."));
    QLabel* errorText = child<QLabel>("errorText");
    EXPECT_TRUE(errorText->wordWrap());
    // heightForWidth() is the height the wrapped text needs at the label's present width; a lower
    // label would cut off its last lines.
    EXPECT_GE(errorText->height(), errorText->heightForWidth(errorText->width())) << "every line shows";

    folder.setEnabled(true);
    load({ login(QStringLiteral("Mail")) });
    EXPECT_TRUE(list()->isVisible());
    EXPECT_EQ(child<QLineEdit>("searchField")->placeholderText(), QStringLiteral("Search passwords"));
    load({ login(QStringLiteral("Mail")) }, {}, true);
    EXPECT_EQ(child<QLineEdit>("searchField")->placeholderText(), QStringLiteral("Search codes"));
}

TEST_F(CredentialProviderViewTest, ListsSuggestionsApartOnlyWhenThereAreAny)
{
    // Mail has a domain and a code, Shop only a domain, Bank only a code. They are loaded out of
    // title order, so the expected rows check the sorting too.
    const auto mail = login(QStringLiteral("Mail"), QStringLiteral("example.org"), QStringLiteral("otpauth://x"));
    const auto shop = login(QStringLiteral("Shop"), QStringLiteral("shop.example"));
    const auto bank = login(QStringLiteral("Bank"), std::nullopt, QStringLiteral("otpauth://y"));
    struct Case
    {
        const char* name;
        QStringList services;
        bool codes;
        QStringList rows;
    };
    const Case cases[] = {
        { "no match",
          { QStringLiteral("https://nowhere.example") },
          false,
          { "[All Passwords]", "Bank", "Mail", "Shop" } },
        { "a match",
          { QStringLiteral("https://www.example.org") },
          false,
          { "[Suggested]", "Mail", "[All Passwords]", "Bank", "Shop" } },
        { "codes", { QStringLiteral("https://shop.example") }, true, { "[Two-Factor Codes]", "Bank", "Mail" } },
        { "codes with a match",
          { QStringLiteral("example.org") },
          true,
          { "[Suggested]", "Mail", "[Two-Factor Codes]", "Bank" } },
    };
    for (const Case& c : cases) {
        load({ mail, shop, bank }, c.services, c.codes);
        EXPECT_EQ(rows(), c.rows) << c.name;
        EXPECT_FALSE(emptyTextShown()) << c.name;
    }
}

TEST_F(CredentialProviderViewTest, SaysSoWhenNothingIsListed)
{
    load({});
    // The heading stays with no login below it, so an empty list still has one row and the row
    // count cannot reveal it.
    EXPECT_EQ(rows(), QStringList { QStringLiteral("[All Passwords]") });
    EXPECT_TRUE(emptyTextShown());
    EXPECT_EQ(child<QLabel>("emptyText")->text(), QStringLiteral("No saved passwords."));

    load({ login(QStringLiteral("Mail")), login(QStringLiteral("Shop")) });
    type(QStringLiteral("ma"));
    EXPECT_EQ(model.searchText(), QStringLiteral("ma"));
    EXPECT_EQ(rows(), (QStringList { QStringLiteral("[All Passwords]"), QStringLiteral("Mail") }));
    EXPECT_FALSE(emptyTextShown());
    type(QStringLiteral("zz"));
    EXPECT_TRUE(emptyTextShown());

    model.reset();
    EXPECT_TRUE(child<QLineEdit>("searchField")->text().isEmpty()) << "the field follows the model";
    load({ login(QStringLiteral("Mail")) }, {}, true);
    EXPECT_EQ(rows(), QStringList { QStringLiteral("[Two-Factor Codes]") }) << "a login without a code never shows";
    EXPECT_EQ(child<QLabel>("emptyText")->text(), QStringLiteral("No saved two-factor codes."));
    EXPECT_TRUE(emptyTextShown());
}

TEST_F(CredentialProviderViewTest, AnswersTheKeyboardOnEveryScreen)
{
    // Escape cancels wherever the focus is.
    model.setMode(Mode::loading);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    model.setMode(Mode::configuration);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    folder.setEnabled(false);
    model.prepare({}, false);
    waitUntil([&] { return model.mode() == Mode::error; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Return finishes on the configuration screen but cancels on the error screen, which gives the
    // third and the fifth entry.
    EXPECT_EQ(actions, (QStringList { "cancel", "cancel", "finish", "cancel", "cancel" }));

    folder.setEnabled(true);
    actions.clear();
    load({ login(QStringLiteral("Alpha"), QStringLiteral("example.org")), login(QStringLiteral("Beta")),
           login(QStringLiteral("Gamma")) },
         { QStringLiteral("example.org") });
    QLineEdit* search = child<QLineEdit>("searchField");
    EXPECT_EQ(QApplication::focusWidget(), search);
    // Return fills the top suggestion at once.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(actions, QStringList { "select Alpha" });
    // Down passes over the headings and stops at the end.
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Down);
    // The rows are [Suggested], Alpha, [All Passwords], Beta, Gamma. Two Downs lead from Alpha to
    // Gamma and the third stays there, so this Up lands on Beta; had the third wrapped to the top,
    // Return would not pick Beta.
    QTest::keyClick(search, Qt::Key_Up);
    QTest::keyClick(search, Qt::Key_Return);
    // A search makes its first match current.
    QTest::keyClicks(search, QStringLiteral("gam"));
    QTest::keyClick(search, Qt::Key_Return);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(actions, (QStringList { "select Alpha", "select Beta", "select Gamma", "cancel" }));
}

TEST_F(CredentialProviderViewTest, ARowShowsTheDomainOnlyWhenThereIsOne)
{
    load({ login(QStringLiteral("Mail"), QStringLiteral("example.org")), login(QStringLiteral("Shop")) });
    QListView* rowsView = list();
    const QModelIndex withDomain = rowsView->model()->index(1, 0);
    const QModelIndex without = rowsView->model()->index(2, 0);
    ASSERT_EQ(withDomain.data().toString(), QStringLiteral("Mail"));
    EXPECT_EQ(withDomain.data(CredentialListModel::DomainRole).toString(), QStringLiteral("example.org"));
    // An invalid value, not an empty string, marks a login without a domain.
    EXPECT_FALSE(without.data(CredentialListModel::DomainRole).isValid());
    const int three = rowsView->visualRect(withDomain).height();
    const int two = rowsView->visualRect(without).height();
    // Half a line of the view's font is a lower bound for the extra line, which may be set
    // smaller. With a line height of 18, the taller row must win by more than 9 pixels.
    const int captionLine = QFontMetrics(view->font()).height() / 2;
    EXPECT_GT(three, two + captionLine) << "a third line";

    // A click anywhere in the row, the empty part to the right of the text too, picks it.
    const QRect area = rowsView->visualRect(without);
    // Item views take mouse events on their viewport, and visualRect() is in its coordinates. Four
    // pixels in from the right edge is still inside the row.
    QTest::mouseClick(rowsView->viewport(), Qt::LeftButton, {}, QPoint(area.right() - 4, area.center().y()));
    EXPECT_EQ(actions, QStringList { QStringLiteral("select Shop") });
    QTest::mouseClick(rowsView->viewport(), Qt::LeftButton, {},
                      rowsView->visualRect(rowsView->model()->index(0, 0)).center());
    EXPECT_EQ(actions.size(), 1) << "a heading is no login";
}

TEST(CredentialProviderPluginTest, TheModuleMakesAControllerWithItsWindow)
{
    QPluginLoader loader(QStringLiteral(MORAVELLE_AUTOFILL_PLUGIN));
    QObject* root = loader.instance();
    ASSERT_NE(root, nullptr) << loader.errorString().toStdString();
    auto* factory = qobject_cast<CredentialProviderFactory*>(root);
    ASSERT_NE(factory, nullptr);
    RecordingExtensionContext context;
    std::unique_ptr<CredentialProviderController> controller = factory->create(context);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->view()->size(), QSize(420, 380));
    controller->provideCredentialWithoutUserInteraction({});
    EXPECT_EQ(context.calls, QStringList { QStringLiteral("cancel ASExtensionErrorDomain 100") });
    // Placed in a window of the host's, the view goes with that window.
    auto* window = new QWidget;
    // Deleting a parent widget deletes its children, so the view is gone before its controller.
    // The reset below would delete it twice if the controller still owned it.
    controller->view()->setParent(window);
    delete window;
    // The controller's code, its destructor included, lives in the module, so it has to go before
    // unload() can take that code away.
    controller.reset();
    loader.unload();
}
