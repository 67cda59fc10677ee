#include "app/kit/Symbols.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <algorithm>

namespace {

// Symbol name → code point in the icon font.
const QHash<QString, char16_t>& table()
{
    static const QHash<QString, char16_t> entries {
        { QStringLiteral("antenna.radiowaves.left.and.right"), 0xe1e2 }, // wifi_tethering
        { QStringLiteral("antenna.radiowaves.left.and.right.slash"), 0xf087 }, // wifi_tethering_off
        { QStringLiteral("arrow.clockwise"), 0xe5d5 }, // refresh
        { QStringLiteral("arrow.down.circle"), 0xf181 }, // arrow_circle_down
        { QStringLiteral("arrow.down.doc"), 0xf090 }, // download
        { QStringLiteral("arrow.right"), 0xe5c8 }, // arrow_forward
        { QStringLiteral("arrow.up.circle"), 0xf182 }, // arrow_circle_up
        { QStringLiteral("bell"), 0xe7f4 }, // notifications
        { QStringLiteral("car.fill"), 0xe531 }, // directions_car
        { QStringLiteral("checkmark"), 0xe5ca }, // check
        { QStringLiteral("checkmark.circle.fill"), 0xe86c }, // check_circle
        { QStringLiteral("checkmark.seal.fill"), 0xef76 }, // verified
        { QStringLiteral("checkmark.shield"), 0xe8e8 }, // verified_user
        { QStringLiteral("checkmark.shield.fill"), 0xf013 }, // gpp_good
        { QStringLiteral("chevron.down"), 0xe5cf }, // expand_more
        { QStringLiteral("chevron.left"), 0xe5cb }, // chevron_left
        { QStringLiteral("chevron.right"), 0xe5cc }, // chevron_right
        { QStringLiteral("clock"), 0xe8b5 }, // schedule
        { QStringLiteral("clock.arrow.circlepath"), 0xe889 }, // history
        { QStringLiteral("clock.badge.exclamationmark.fill"), 0xf1bb }, // pending_actions
        { QStringLiteral("doc.on.doc"), 0xe14d }, // content_copy
        { QStringLiteral("doc.on.doc.fill"), 0xe14d }, // content_copy
        { QStringLiteral("doc.on.clipboard"), 0xe14f }, // content_paste
        { QStringLiteral("doc.text"), 0xe873 }, // description
        { QStringLiteral("doc.text.viewfinder"), 0xe5fa }, // document_scanner
        { QStringLiteral("doc.viewfinder"), 0xe5fa }, // document_scanner
        { QStringLiteral("ellipsis.circle"), 0xe5d3 }, // more_horiz
        { QStringLiteral("equal.circle"), 0xe25d }, // drag_handle
        { QStringLiteral("exclamationmark.circle"), 0xe001 }, // error_outline
        { QStringLiteral("exclamationmark.triangle"), 0xe8b2 }, // report_problem
        { QStringLiteral("exclamationmark.triangle.fill"), 0xe002 }, // warning
        { QStringLiteral("externaldrive"), 0xe161 }, // save
        { QStringLiteral("externaldrive.badge.checkmark"), 0xf091 }, // download_done
        { QStringLiteral("externaldrive.badge.exclamationmark"), 0xe629 }, // sync_problem
        { QStringLiteral("eye"), 0xe8f4 }, // visibility
        { QStringLiteral("eye.slash"), 0xe8f5 }, // visibility_off
        { QStringLiteral("folder"), 0xe2c7 }, // folder
        { QStringLiteral("gearshape"), 0xe8b8 }, // settings
        { QStringLiteral("globe.europe.africa"), 0xe80b }, // public
        { QStringLiteral("gobackward.15"), 0xe020 }, // fast_rewind
        { QStringLiteral("goforward.15"), 0xe01f }, // fast_forward
        { QStringLiteral("hand.draw"), 0xe155 }, // gesture
        { QStringLiteral("info.circle"), 0xe88f }, // info_outline
        { QStringLiteral("iphone.and.arrow.forward"), 0xf05c }, // send_to_mobile
        { QStringLiteral("iphone.gen3"), 0xe32c }, // smartphone
        { QStringLiteral("iphone.gen3.radiowaves.left.and.right"), 0xe0dd }, // phonelink_ring
        { QStringLiteral("iphone.gen3.slash"), 0xe201 }, // mobile_off
        { QStringLiteral("key"), 0xe0da }, // vpn_key
        { QStringLiteral("key.fill"), 0xe0da }, // vpn_key
        { QStringLiteral("key.horizontal"), 0xe73c }, // key
        { QStringLiteral("key.horizontal.fill"), 0xe73c }, // key
        { QStringLiteral("key.viewfinder"), 0xf042 }, // password
        { QStringLiteral("laptopcomputer.and.iphone"), 0xe1b1 }, // devices
        { QStringLiteral("lock"), 0xe899 }, // lock_outline
        { QStringLiteral("lock.fill"), 0xe897 }, // lock
        { QStringLiteral("lock.open"), 0xe898 }, // lock_open
        { QStringLiteral("lock.rotation"), 0xef57 }, // lock_clock
        { QStringLiteral("lock.shield"), 0xe32a }, // security
        { QStringLiteral("lock.shield.fill"), 0xe32a }, // security
        { QStringLiteral("magnifyingglass"), 0xe8b6 }, // search
        { QStringLiteral("note.text"), 0xf1fc }, // sticky_note_2
        { QStringLiteral("pause.fill"), 0xe034 }, // pause
        { QStringLiteral("pencil"), 0xe3c9 }, // edit
        { QStringLiteral("person"), 0xe7ff }, // person_outline
        { QStringLiteral("person.crop.rectangle"), 0xe851 }, // account_box
        { QStringLiteral("person.text.rectangle"), 0xea67 }, // badge
        { QStringLiteral("photo"), 0xe3f4 }, // image
        { QStringLiteral("photo.on.rectangle"), 0xe413 }, // photo_library
        { QStringLiteral("play.fill"), 0xe037 }, // play_arrow
        { QStringLiteral("plus"), 0xe145 }, // add
        { QStringLiteral("plus.circle"), 0xe148 }, // add_circle_outline
        { QStringLiteral("qrcode.viewfinder"), 0xf206 }, // qr_code_scanner
        { QStringLiteral("record.circle"), 0xe837 }, // radio_button_checked
        { QStringLiteral("rectangle.stack"), 0xe53b }, // layers
        { QStringLiteral("square.and.arrow.down"), 0xe2c4 }, // file_download
        { QStringLiteral("square.and.arrow.up"), 0xe6b8 }, // ios_share
        { QStringLiteral("square.and.pencil"), 0xe745 }, // edit_note
        { QStringLiteral("square.on.square"), 0xe3e0 }, // filter_none
        { QStringLiteral("stop.circle.fill"), 0xef71 }, // stop_circle
        { QStringLiteral("text.document"), 0xe873 }, // description
        { QStringLiteral("text.viewfinder"), 0xf1c6 }, // text_snippet
        { QStringLiteral("touchid"), 0xe90d }, // fingerprint
        { QStringLiteral("trash"), 0xe872 }, // delete
        { QStringLiteral("tray"), 0xe156 }, // inbox
        { QStringLiteral("wand.and.stars"), 0xe663 }, // auto_fix_high
        { QStringLiteral("waveform"), 0xe1b8 }, // graphic_eq
    };
    return entries;
}

constexpr char16_t neutral = 0xe836; // radio_button_unchecked: an empty ring

// Icon glyphs fill about five sixths of the em square; this makes one as tall as text of the size.
constexpr qreal glyphScale = 1.2;

QString& loadedFamily()
{
    static QString family;
    return family;
}

} // namespace

QString Symbols::fontPath()
{
    return QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

bool Symbols::isFontAvailable()
{
    static const bool available = [] {
        // The desktop also installs this family as WOFF and WOFF2, whose faces take far longer to open.
        // Of fonts with the same family and style the one registered last is used, and an application
        // font added before the desktop's fonts are listed is registered among them; so list them first.
        QFontDatabase::families();
        const int id = QFontDatabase::addApplicationFont(fontPath());
        if (id < 0)
            return false;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            return false;
        loadedFamily() = families.constFirst();
        return true;
    }();
    return available;
}

bool Symbols::isMapped(const QString& name)
{
    return table().contains(name);
}

QStringList Symbols::mappedNames()
{
    QStringList names = table().keys();
    names.sort();
    return names;
}

QChar Symbols::glyph(const QString& name)
{
    return QChar(table().value(name, neutral));
}

QChar Symbols::neutralGlyph()
{
    return QChar(neutral);
}

QFont Symbols::font(int textPixelSize)
{
    QFont font;
    if (isFontAvailable())
        font = QFont(loadedFamily());
    font.setPixelSize(std::max(1, qRound(textPixelSize * glyphScale)));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

void Symbols::draw(QPainter& painter, const QRectF& rect, const QString& name, int textPixelSize, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isFontAvailable()) {
        painter.setFont(font(textPixelSize));
        painter.setPen(colour);
        painter.drawText(rect, Qt::AlignCenter, QString(glyph(name)));
    } else {
        // Without the font, a plain ring keeps the layout and says nothing wrong.
        const qreal side = textPixelSize * 0.8;
        QPen pen(colour, std::max<qreal>(1.0, textPixelSize / 10.0));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(0, 0, side, side).translated(rect.center() - QPointF(side / 2, side / 2)));
    }
    painter.restore();
}

QPixmap Symbols::pixmap(const QString& name, int textPixelSize, const QColor& colour, qreal devicePixelRatio)
{
    const int side = qRound(textPixelSize * glyphScale);
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter, QRectF(0, 0, side, side), name, textPixelSize, colour);
    return pixmap;
}

QIcon Symbols::icon(const QString& name, int textPixelSize, const QColor& colour)
{
    QIcon icon;
    for (const qreal ratio : { 1.0, 2.0 })
        icon.addPixmap(pixmap(name, textPixelSize, colour, ratio));
    return icon;
}
