#include "app/shell/link/RemoteDragPanel.h"

#include "app/shell/AppModel.h"
#include "services/link/LinkService.h"

LinkService* RemoteDragPanel::link() const
{
    return m_link;
}

void RemoteDragPanel::setLink(LinkService* link)
{
    m_link = link;
}

AppModel* RemoteDragPanel::app() const
{
    return m_app;
}

void RemoteDragPanel::setApp(AppModel* app)
{
    m_app = app;
}
