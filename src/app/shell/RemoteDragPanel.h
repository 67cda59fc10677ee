#pragma once

#include <QObject>
#include <QPointer>

class AppModel;
class LinkService;

// Where a record dragged over from the phone lands. Its window comes with the device-link screens;
// until then it only holds its references.
class RemoteDragPanel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    LinkService* link() const { return m_link; }
    void setLink(LinkService* link) { m_link = link; }
    AppModel* app() const { return m_app; }
    void setApp(AppModel* app) { m_app = app; }

    bool isObserving() const { return m_observing; }
    void startObserving() { m_observing = true; }

private:
    QPointer<LinkService> m_link;
    QPointer<AppModel> m_app;
    bool m_observing = false;
};
