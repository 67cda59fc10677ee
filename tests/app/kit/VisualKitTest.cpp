/*
 * Checks the look of the visual kit at two levels: static functions that map a scheme or state to
 * colours, opacities and glyphs are compared with tables, and widgets are shown, clicked or
 * grabbed to see that they really draw and react that way. Most tests run in a fixture that fixes
 * the shared Appearance to light with transparency allowed, so the desktop's own setting has no
 * say. Tests that need the dark scheme pass it as an argument or override the shared object, which
 * is reset afterwards.
 */
#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/IconButton.h"
#include "app/kit/MoravelleBackground.h"
#include "app/kit/Palette.h"
#include "app/kit/ServiceIconView.h"
#include "app/kit/Symbols.h"

#include <QDBusVariant>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& colour) {
        // Undoes the sRGB encoding: linear near black, a power curve above it. The weights below
        // sum to 1, so white has luminance 1.
        auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, the highest ratio; equal colours give 1.
    return std::max(first, second) / std::min(first, second);
}

// Each test starts in the light appearance with transparency allowed.
class VisualKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Appearance::shared().setColorSchemeOverride(ColorScheme::light);
        Appearance::shared().setReduceTransparency(false);
    }
    // Appearance::shared() outlives the test, so whatever a test changed on it is put back for the
    // next one.
    void TearDown() override { SetUp(); }
};

} // namespace

TEST_F(VisualKitTest, FixedColoursAreTheBrandValuesInBothAppearances)
{
    struct Case
    {
        const QColor& colour;
        float red, green, blue;
    };
    const Case cases[] = {
        { Palette::mint(), 0.08f, 0.73f, 0.56f },
        { Palette::accent(), 0.10f, 0.72f, 0.84f },
        { Palette::warning(), 1.00f, 0.68f, 0.10f },
        { Palette::danger(), 1.00f, 0.37f, 0.34f },
    };
    for (const Case& c : cases) {
        // The tolerance just covers rounding to 8 bits: half a step is 0.5 / 255, about 0.00196.
        // Mint's green of 0.73 becomes 186 / 255 = 0.7294, for instance.
        EXPECT_NEAR(c.colour.redF(), c.red, 0.002);
        EXPECT_NEAR(c.colour.greenF(), c.green, 0.002);
        EXPECT_NEAR(c.colour.blueF(), c.blue, 0.002);
        EXPECT_EQ(c.colour.alpha(), 255);
    }
    EXPECT_NE(Palette::accent(), Palette::interfaceAccent(ColorScheme::light));
}

TEST_F(VisualKitTest, NamedColoursExistInBothAppearancesAndTextOnThemStaysReadable)
{
    const QStringList names = { "ScreenTop", "ScreenMiddle", "ScreenBottom", "CardSurface", "CardBorder",
                                "OnAccent",  "ButtonStart",  "ButtonEnd",    "AccentColor" };
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        // An unknown name yields a colour with alpha 0, as checked at the end, so any alpha above
        // 0 shows that the name was found.
        for (const QString& name : names)
            EXPECT_GT(Palette::named(name, scheme).alpha(), 0) << name.toStdString();
        // The button is a gradient, so its text is measured against both ends.
        for (const char* end : { "ButtonStart", "ButtonEnd" })
            EXPECT_GE(contrast(Palette::onAccent(scheme), Palette::named(QLatin1String(end), scheme)), 4.0) << end;
        EXPECT_GE(contrast(Palette::primary(scheme), Palette::cardSurface(scheme)), 7.0);
        // Text lies on the screen gradient too, so every stop has to keep the contrast, not just
        // the card.
        for (const QColor& stop : Palette::screenGradient(scheme))
            EXPECT_GE(contrast(Palette::primary(scheme), stop), 7.0);
    }
    EXPECT_LT(Palette::cardSurface(ColorScheme::dark).lightness(),
              Palette::cardSurface(ColorScheme::light).lightness());
    EXPECT_EQ(Palette::named(QStringLiteral("NoSuchColour")).alpha(), 0) << "a missing colour draws nothing";
}

TEST_F(VisualKitTest, CapsuleOpacityByEnabledAndPressed)
{
    struct Case
    {
        bool enabled, pressed;
        qreal opacity;
    };
    // Disabled outranks pressed: with enabled false the opacity is 0.45 either way.
    for (const Case& c : { Case { true, false, 1.0 }, Case { true, true, 0.85 }, Case { false, false, 0.45 },
                           Case { false, true, 0.45 } })
        EXPECT_DOUBLE_EQ(BrandCapsuleButton::opacityFor(c.enabled, c.pressed), c.opacity) << c.enabled << c.pressed;
}

TEST_F(VisualKitTest, CapsuleIs28HighFollowsItsLabelAndOnlyTheCapsuleClicks)
{
    BrandCapsuleButton shortButton(QStringLiteral("OK"), true);
    BrandCapsuleButton longButton(QStringLiteral("Unlock Moravelle"), true);
    // Without a layout nothing sizes the button, so it is given its hint before its capsule is
    // measured and clicked.
    longButton.resize(longButton.sizeHint());
    EXPECT_EQ(longButton.capsuleRect().height(), BrandCapsuleButton::capsuleHeight);
    EXPECT_GT(longButton.sizeHint().width(), shortButton.sizeHint().width());
    EXPECT_EQ(QFontInfo(longButton.font()).pixelSize(), 13);

    int clicks = 0;
    QObject::connect(&longButton, &QAbstractButton::clicked, [&] { ++clicks; });
    longButton.show();
    QTest::mouseClick(&longButton, Qt::LeftButton, {}, QPoint(1, 1)); // in the shadow margin
    EXPECT_EQ(clicks, 0);
    // The capsule's rectangle is in floating point, so its centre is rounded to a pixel for the
    // click.
    QTest::mouseClick(&longButton, Qt::LeftButton, {}, longButton.capsuleRect().center().toPoint());
    EXPECT_EQ(clicks, 1);
}

TEST_F(VisualKitTest, GlassChoosesFillAndShadowByDifferentTests)
{
    struct Case
    {
        ColorScheme scheme;
        bool reduceTransparency;
        GlassSurface::Look look;
    };
    // The two values of a look have separate rules. The flag is true only in the dark with
    // transparency allowed, while the number follows the scheme alone: 0.035 in light, 0.18 in
    // dark, whatever reduceTransparency says.
    const Case cases[] = {
        { ColorScheme::light, false, { false, 0.035 } },
        { ColorScheme::light, true, { false, 0.035 } },
        { ColorScheme::dark, false, { true, 0.18 } },
        { ColorScheme::dark, true, { false, 0.18 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlassSurface::lookFor(c.scheme, c.reduceTransparency), c.look)
            << int(c.scheme) << c.reduceTransparency;
}

TEST_F(VisualKitTest, BackgroundGlowsByAppearanceAndReduceTransparency)
{
    using Glow = MoravelleBackground::Glow;
    // Reduced transparency removes the glows in both schemes, rather than making them fainter.
    EXPECT_TRUE(MoravelleBackground::glows(ColorScheme::dark, true).isEmpty());
    EXPECT_TRUE(MoravelleBackground::glows(ColorScheme::light, true).isEmpty());
    const QList<Glow> dark = MoravelleBackground::glows(ColorScheme::dark, false);
    ASSERT_EQ(dark.size(), 2);
    EXPECT_EQ(dark[0], (Glow { Palette::mint(), 0.18, 360, 74, QPointF(-150, -280) }));
    EXPECT_EQ(dark[1], (Glow { Palette::accent(), 0.16, 320, 82, QPointF(170, 310) }));
    for (const Glow& glow : MoravelleBackground::glows(ColorScheme::light, false))
        EXPECT_DOUBLE_EQ(glow.opacity, 0.025);

    // Drawn: in the dark, the mint glow tints the gradient at its centre; with reduce transparency it is gone.
    const QRect area(0, 0, 800, 900);
    auto pixelAtMintGlow = [&](bool reduce) {
        QImage image(area.size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        MoravelleBackground::paint(painter, area, ColorScheme::dark, reduce);
        // Painting has to be finished before the image is read.
        painter.end();
        // The glow's offset counts from the centre of the area. For 800 by 900, QRect gives the
        // centre as (399, 449), so the pixel read is (249, 169).
        return image.pixelColor((area.center() + QPoint(-150, -280)));
    };
    const QColor glowing = pixelAtMintGlow(false);
    const QColor plain = pixelAtMintGlow(true);
    // Both pictures share the gradient, so the difference in green comes from the glow. Ten steps
    // of 255 keep rounding from passing as a glow.
    EXPECT_GT(glowing.green(), plain.green() + 10);
}

TEST_F(VisualKitTest, BackgroundsFirstFrameDrawnStraightMatchesTheFramesFromItsPixmap)
{
    Appearance::shared().setColorSchemeOverride(ColorScheme::dark);
    MoravelleBackground background;
    background.resize(900, 700);
    background.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&background));
    // Lets paint events still queued run, so the capture holds a finished frame.
    QCoreApplication::processEvents();
    // Reads the window's pixels from the screen and does not ask the widget to paint, so taking
    // the first image leaves the first frame as it was drawn.
    auto windowImage = [&] { return background.screen()->grabWindow(background.winId()).toImage(); };
    const QImage first = windowImage();
    // Drawn again, whole and in part, from the pixmap it keeps from then on.
    for (const QRect& area : { background.rect(), QRect(300, 120, 160, 140) }) {
        // repaint() paints immediately, unlike update(), so the capture that follows already shows
        // the result. The smaller area also checks that a partial redraw lines up with what is
        // around it.
        background.repaint(area);
        EXPECT_EQ(windowImage(), first);
    }
    // grab() renders the widget anew into a pixmap. Images of different formats never compare
    // equal, so the format is matched first.
    EXPECT_EQ(background.grab().toImage().convertToFormat(first.format()), first);
}

TEST_F(VisualKitTest, IconButtonShowsItsTitleAsTooltipAndFadesItsHighlight)
{
    int clicks = 0;
    IconButton button(QStringLiteral("Copy Password"), QStringLiteral("doc.on.doc"), Palette::secondary(),
                      [&] { ++clicks; });
    EXPECT_EQ(button.size(), QSize(26, 24));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Copy Password"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Copy Password"));
    EXPECT_FALSE(button.isHovering());
    button.show();

    // The events are sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    // Read straight after the event, before the event loop has had time to run the fade to its
    // end.
    EXPECT_LT(button.highlight(), 1.0) << "fades in, not at once";
    // However long a loaded machine takes: a fade that never ends is caught by the test's timeout.
    const auto waitForHighlight = [&](qreal value) {
        // qWait keeps the event loop running, without which the fade would not advance. The exact
        // comparison relies on the fade ending on precisely 1.0 or 0.0.
        while (button.highlight() != value)
            QTest::qWait(10);
    };
    waitForHighlight(1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovering());
    waitForHighlight(0.0);

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(VisualKitTest, ServiceIconChoice)
{
    // "github" stands before "GitHub" on purpose: a search that took the first match regardless of
    // case would pick the wrong one for "GitHub".
    const QStringList known = { "github", "GitHub", "Amazon", "!!!" };
    struct Case
    {
        QString service;
        std::optional<QString> icon;
    };
    // A known name may also be found inside a longer one, as in "my github login". No match gives
    // nullopt, and so does an empty name.
    const Case cases[] = {
        { "GitHub", QString("GitHub") }, // exact wins over the matcher's earlier "github"
        { "my github login", QString("github") },
        { "", std::nullopt },
        { "???", std::nullopt },
        { "!!!", QString("!!!") }, // letterless, but equal to a known name
        { "Nowhere Bank", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceIconView::iconName(c.service, known), c.icon) << c.service.toStdString();
}

TEST_F(VisualKitTest, KnownLogoSitsInsetOnWhiteAndTheBrandFillsTheFrame)
{
    // Stops the test here if the list is empty, as constFirst() must not be called on an empty
    // list.
    ASSERT_FALSE(ServiceIconView::knownServices().isEmpty());
    const QString knownName = ServiceIconView::knownServices().constFirst();
    ServiceIconView known(knownName, 50);
    ServiceIconView brand(QStringLiteral("Nowhere Bank"), 50);
    EXPECT_EQ(known.iconName(), knownName);
    EXPECT_FALSE(brand.iconName().has_value());

    // Halfway down the left edge, inside the 7-pixel inset.
    const QPoint inset(4, 25);
    const QColor knownPixel = known.grab().toImage().pixelColor(inset);
    const QColor brandPixel = brand.grab().toImage().pixelColor(inset);
    // Lightness runs from 0 to 255. Above 240 is the white around a logo; the drawn brand has to
    // colour the same spot, so it must be clearly darker.
    EXPECT_GT(knownPixel.lightness(), 240);
    EXPECT_LT(brandPixel.lightness(), 200);
}

TEST_F(VisualKitTest, EverySymbolHasAGlyphInTheInstalledFontAndUnknownNamesFallBack)
{
    ASSERT_TRUE(Symbols::isFontAvailable()) << Symbols::fontPath().toStdString();
    // Loaded straight from the file, so supportsCharacter() answers for this font alone and no
    // substitute font can hide a missing glyph.
    const QRawFont font(Symbols::fontPath(), 24);
    ASSERT_TRUE(font.isValid());
    for (const QString& name : Symbols::mappedNames())
        EXPECT_TRUE(font.supportsCharacter(Symbols::glyph(name))) << name.toStdString();
    EXPECT_TRUE(font.supportsCharacter(Symbols::neutralGlyph()));
    for (const char* name : { "lock.shield", "doc.on.doc.fill", "touchid", "key.horizontal", "waveform" })
        EXPECT_TRUE(Symbols::isMapped(QLatin1String(name))) << name;

    EXPECT_FALSE(Symbols::isMapped(QStringLiteral("no.such.symbol")));
    EXPECT_EQ(Symbols::glyph(QStringLiteral("no.such.symbol")), Symbols::neutralGlyph());
    const QImage drawn = Symbols::pixmap(QStringLiteral("no.such.symbol"), 24, Qt::black).toImage();
    // One pixel that is not fully transparent is enough, and both loops stop there. This shows
    // that the fallback glyph is really drawn, not just looked up.
    bool inked = false;
    for (int y = 0; y < drawn.height() && !inked; ++y)
        for (int x = 0; x < drawn.width() && !inked; ++x)
            inked = drawn.pixelColor(x, y).alpha() > 0;
    EXPECT_TRUE(inked);
}

TEST_F(VisualKitTest, AppearanceReadsThePortalValueAndThePalette)
{
    struct Case
    {
        QVariant value;
        std::optional<ColorScheme> scheme;
    };
    // The value may come bare or wrapped in one or two layers of QDBusVariant, and has to be
    // unwrapped down to the number. 0 means no preference and gives nullopt, as does a value of
    // another type, even the word "dark".
    const Case cases[] = {
        { QVariant::fromValue(1u), ColorScheme::dark },
        { QVariant::fromValue(2u), ColorScheme::light },
        { QVariant::fromValue(0u), std::nullopt },
        { QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))), ColorScheme::dark },
        { QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(2u))))),
          ColorScheme::light },
        { QVariant(QStringLiteral("dark")), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Appearance::schemeFromPortalValue(c.value), c.scheme);

    // The standard palettes have to be recognised as the scheme they were built for.
    EXPECT_EQ(Appearance::schemeFromPalette(Palette::standardPalette(ColorScheme::dark)), ColorScheme::dark);
    EXPECT_EQ(Appearance::schemeFromPalette(Palette::standardPalette(ColorScheme::light)), ColorScheme::light);
}

TEST_F(VisualKitTest, AppearanceAnnouncesOnlyRealChanges)
{
    // A connection by a name that was never opened is not connected, so no desktop change can add
    // to the count.
    Appearance appearance(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_FALSE(appearance.reduceTransparency()) << "off unless the application turns it on";
    QSignalSpy changes(&appearance, &Appearance::changed);
    appearance.setColorSchemeOverride(ColorScheme::dark);
    appearance.setColorSchemeOverride(ColorScheme::dark);
    EXPECT_TRUE(appearance.isDark());
    appearance.setReduceTransparency(true);
    appearance.setReduceTransparency(true);
    // Four calls but two changes: the second call of each pair sets the value already in force and
    // has to stay silent.
    EXPECT_EQ(changes.count(), 2);
}
