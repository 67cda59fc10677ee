#pragma once

#include <QProxyStyle>

// The application's style, except that the icon of the button a menu bar shows when its menus do
// not fit reads its images only when first drawn. Reading them loads every image format plug-in
// of Qt, which the window's first frame would otherwise wait for, though the button stays hidden
// unless the window is narrower than its menus.
class LazyIconStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // Over a fresh instance of the style the application has now.
    LazyIconStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
