#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class AppModel;
class ModelContainer;

// The floating Quick Access search panel. Its window comes with the Quick Access screen; until then
// it shows nothing.
class QuickAccessPanel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    AppModel* app() const { return m_app; }
    void setApp(AppModel* app) { m_app = app; }
    const std::shared_ptr<ModelContainer>& container() const { return m_container; }
    void setContainer(std::shared_ptr<ModelContainer> container) { m_container = std::move(container); }

    bool isVisible() const { return false; }
    // Does nothing while the app model or the container is missing.
    void show(const QString& searchText);
    void close();

private:
    QPointer<AppModel> m_app;
    std::shared_ptr<ModelContainer> m_container;
};
