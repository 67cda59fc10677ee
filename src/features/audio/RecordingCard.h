#pragma once

#include "vault/files/AudioGroup.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class BoundedLineEdit;
class BrandCapsuleButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVariantAnimation;
class WaveformView;

// The panel shown while a recording runs: a blinking dot with "Recording" or "Paused" and the
// elapsed time, the input levels, the new recording's name and group, and Cancel, Pause or Resume,
// and "Stop & Save". It shows the values it is given and reports the user's edits and presses; the
// screen keeps the recording's state.
class RecordingCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int levelsHeight = 26;
    static constexpr qreal pulseOpacity = 0.35;
    static constexpr int pulseMilliseconds = 800;
    static constexpr int outerPadding = 10;
    static constexpr int innerPadding = 12;

    explicit RecordingCard(QWidget* parent = nullptr);

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    // The elapsed time as the screen formats it.
    QString elapsedText() const;
    void setElapsedText(const QString& text);
    // The recent input levels, oldest first, each 0 to 1.
    QList<double> levels() const;
    void setLevels(QList<double> levels);
    bool isSaving() const { return m_saving; }
    void setSaving(bool saving);

    // The picker's entries after "Other", in the order given. The chosen group stays chosen.
    void setGroups(std::vector<AudioGroup> groups);
    QString title() const;
    void setTitle(const QString& title);
    // Absent for "Other".
    std::optional<QString> groupID() const { return m_groupID; }
    void setGroupID(const std::optional<QString>& groupID);

    // Set once the card is first shown, and never reset.
    bool isPulsing() const { return m_pulsing; }
    // Steady at 1 while paused or before the pulse starts.
    qreal dotOpacity() const;
    QColor dotColor() const;

    // Whether "Stop & Save" stands on a row of its own: when the card is too narrow for the three
    // buttons side by side. Narrower still, the pause button shows its symbol alone.
    bool isStacked() const;

signals:
    void cancelRequested();
    void pauseToggleRequested();
    void saveRequested();
    void titleEdited(const QString& title);
    // Text pasted or dropped into the name that would make it longer than a name holds.
    void pasteRefused(qsizetype limit);
    void groupIDChosen(const std::optional<QString>& groupID);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static QMargins outsideMargins();
    void fitButtons();
    void refreshState();
    void refreshGroupPicker();

    QWidget* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_time = nullptr;
    WaveformView* m_levels = nullptr;
    BoundedLineEdit* m_title = nullptr;
    QComboBox* m_group = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QHBoxLayout* m_saveRow = nullptr;
    BrandCapsuleButton* m_cancel = nullptr;
    BrandCapsuleButton* m_pause = nullptr;
    BrandCapsuleButton* m_save = nullptr;
    QVariantAnimation* m_pulse = nullptr;

    bool m_paused = false;
    bool m_saving = false;
    bool m_pulsing = false;
    std::vector<AudioGroup> m_groups;
    std::optional<QString> m_groupID;
};
