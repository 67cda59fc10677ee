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

    LinkService* link() const;
    void setLink(LinkService* link);
    AppModel* app() const;
    void setApp(AppModel* app);

    bool isObserving() const { return m_observing; }
    void startObserving() { m_observing = true; }

private:
    QPointer<LinkService> m_link;
    QPointer<AppModel> m_app;
    bool m_observing = false;
};
