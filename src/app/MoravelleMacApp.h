#pragma once

#include <QMainWindow>
#include <memory>

// The application: start-up and its windows.
class MoravelleMacApp
{
public:
    MoravelleMacApp();
    ~MoravelleMacApp();

    QMainWindow* mainWindow() const { return m_mainWindow.get(); }
    void show();

private:
    std::unique_ptr<QMainWindow> m_mainWindow;
};
