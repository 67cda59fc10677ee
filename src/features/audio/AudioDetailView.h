#pragma once

#include "vault/files/AudioItem.h"

#include <QFont>
#include <QScrollArea>
#include <optional>

class AudioViewModel;
class BrandCapsuleButton;
class ClippedLabel;
class DetailCard;
class DetailRow;
class GlassSurface;
class PlaybackSpeedButton;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QStackedLayout;
class TrashedItemBanner;
class WaveformView;

// The detail of one recording or imported audio file: the banner while it is in "Recently
// Deleted", the title and group, the offer to resume where the user stopped, the player and the
// information card. The pane keeps no state of the playing: it shows the screen's playback and
// calls it, and it loads the item it is given. In "Recently Deleted" the player's buttons are off
// but the waveform still seeks, so the item can be listened to before it is restored.
class AudioDetailView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int maximumColumnWidth = 760;
    static constexpr int margin = 24;
    static constexpr int spacing = 20;
    static constexpr int titlePixelSize = 26;
    static constexpr int titleLineLimit = 2;
    // The title and the group in the information card.
    static constexpr int rowLineLimit = 6;
    static constexpr int subtitlePixelSize = 13;
    static constexpr int resumePixelSize = 12;
    static constexpr int waveformHeight = 90;
    static constexpr int busyIndicatorWidth = 160;
    static constexpr int timePixelSize = 11;
    static constexpr int controlsSpacing = 22;
    static constexpr int skipSymbolPixelSize = 18;
    static constexpr int playSymbolPixelSize = 24;
    static constexpr int playButtonSide = 64;
    static constexpr double skipSeconds = 15.0;

    AudioDetailView(AudioViewModel& viewModel, QWidget* parent = nullptr);
    ~AudioDetailView() override;

    const std::optional<AudioItem>& item() const { return m_item; }
    bool isTrashed() const { return m_isTrashed; }
    // Shows `item` (none leaves the pane empty) and has the playback load it when it is another
    // item than the one shown.
    void setItem(const std::optional<AudioItem>& item, bool isTrashed);
    // Reads the shown item's title, group and duration again, and the size of its file.
    void refresh();

    // `seconds` in hours, minutes and seconds with their names, leaving out those that are 0:
    // "1 hour, 2 minutes, 5 seconds"; "0 seconds" when all are.
    static QString durationText(double seconds);
    // The subtitle: the group's name, cut to leave room for the duration on one line of `width`,
    // " · " and the duration; the duration alone without a group.
    static QString subtitleText(const std::optional<QString>& group, const QString& duration, const QFont& font,
                                int width);

    TrashedItemBanner* banner() const { return m_banner; }
    ClippedLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    GlassSurface* resumeBanner() const { return m_resume; }
    QLabel* resumeLabel() const { return m_resumeText; }
    BrandCapsuleButton* startFromBeginningButton() const { return m_startFromBeginning; }
    BrandCapsuleButton* continueButton() const { return m_continue; }
    WaveformView* waveformView() const { return m_waveform; }
    // Shown in place of the waveform until its bars are known.
    QProgressBar* busyIndicator() const { return m_busy; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    QLabel* durationLabel() const { return m_duration; }
    // The speed, back, play and forward buttons.
    QWidget* controlsRow() const { return m_controls; }
    PlaybackSpeedButton* speedButton() const { return m_speed; }
    QAbstractButton* backButton() const { return m_back; }
    QAbstractButton* playButton() const { return m_play; }
    QAbstractButton* forwardButton() const { return m_forward; }
    // The symbol the play button shows: "pause.fill" while playing, otherwise "play.fill".
    QString playSymbol() const;
    DetailCard* infoCard() const { return m_info; }
    DetailRow* titleRow() const { return m_titleRow; }
    DetailRow* groupRow() const { return m_groupRow; }
    DetailRow* durationRow() const { return m_durationRow; }
    DetailRow* storageRow() const { return m_storageRow; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void showSubtitle();
    void showWaveform();
    void showTimes();
    void showPlaying();
    void showResume();
    void applyColours();

    AudioViewModel& m_viewModel;
    std::optional<AudioItem> m_item;
    bool m_isTrashed = false;

    TrashedItemBanner* m_banner;
    ClippedLabel* m_title;
    QLabel* m_subtitle;
    GlassSurface* m_resume;
    QLabel* m_resumeSymbol;
    QLabel* m_resumeText;
    BrandCapsuleButton* m_startFromBeginning;
    BrandCapsuleButton* m_continue;
    QStackedLayout* m_waveformArea;
    WaveformView* m_waveform;
    QWidget* m_busyPage;
    QProgressBar* m_busy;
    QLabel* m_elapsed;
    QLabel* m_duration;
    QWidget* m_controls;
    PlaybackSpeedButton* m_speed;
    QAbstractButton* m_back;
    QAbstractButton* m_play;
    QAbstractButton* m_forward;
    DetailCard* m_info;
    DetailRow* m_titleRow;
    DetailRow* m_groupRow;
    DetailRow* m_durationRow;
    DetailRow* m_storageRow;
    ClippedLabel* m_titleValue;
    ClippedLabel* m_groupValue;
    QLabel* m_durationValue;
    QLabel* m_storageValue;
};
