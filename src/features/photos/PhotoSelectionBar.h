#pragma once

#include "features/photos/PhotoMenus.h"
#include "features/photos/PhotosViewModel.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class BrandCapsuleButton;
class QGraphicsOpacityEffect;
class QLabel;
class QMenu;

// The capsule that floats over the bottom edge of the Photos grid while photos are selected: the
// count, then "Export", "Move to Album" and "Delete" (to "Recently Deleted"), or in "Recently
// Deleted" "Restore" and "Delete Permanently". Each acts at once on the selected photos it was last
// given. It takes no space in any layout; its shadow lets clicks through to the grid beneath.
class PhotoSelectionBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int inset = 8;
    static constexpr int spacing = 8;
    static constexpr int countInset = 6;
    static constexpr int countPixelSize = 12;
    static constexpr int bottomMargin = 16;
    static constexpr qreal shadowRadius = 14;
    static constexpr qreal shadowOffsetY = 6;
    static constexpr qreal shadowOpacity = 0.25;
    static constexpr int transitionMilliseconds = 200;

    // Becomes a child of `host`, centred over its bottom edge, and follows its size.
    explicit PhotoSelectionBar(QWidget* host);
    ~PhotoSelectionBar() override;

    // The selected visible photos in grid order, and what the screen shows; the screen hands them
    // over on every change. With no photo the bar slides away.
    void setTargets(PhotosViewModel::Items selected, PhotoMenus::Scope scope);
    const PhotosViewModel::Items& targets() const { return m_targets; }
    // Photos are selected; the bar may still be sliding in.
    bool isShown() const { return !m_targets.empty(); }
    // The album menu "Move to Album" opened, while it is open.
    QMenu* albumMenu() const { return m_albumMenu; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Shadow;

    void arrange();
    void place();
    void openAlbumMenu();
    QList<QWidget*> shownControls() const;

    QPointer<QWidget> m_host;
    QPointer<Shadow> m_shadow;
    PhotosViewModel::Items m_targets;
    PhotoMenus::Scope m_scope;
    QLabel* m_count;
    BrandCapsuleButton* m_export;
    BrandCapsuleButton* m_move;
    BrandCapsuleButton* m_delete;
    BrandCapsuleButton* m_restore;
    BrandCapsuleButton* m_deletePermanently;
    QPointer<QMenu> m_albumMenu;
    QGraphicsOpacityEffect* m_fade;
    qreal m_reveal = 0.0;
    QVariantAnimation m_transition;
};
