#pragma once

#include <QWidget>

class AppModel;
class QListWidget;

// Stands in for the sidebar until it is built: the six sections, choosing one selects the whole
// section.
class PlaceholderSidebar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int idealWidth = 232;

    explicit PlaceholderSidebar(AppModel& app, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelection();
    void applyColours();

    AppModel& m_app;
    QListWidget* m_list;
};
