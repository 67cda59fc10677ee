/*
 * Registers the default settings first, then prepares the main window at 1280 by 800, which stays
 * hidden until it is shown.
 */
#include "app/MoravelleMacApp.h"

#include "app/DefaultSettings.h"
#include "platform/settings/Settings.h"

MoravelleMacApp::MoravelleMacApp()
    : m_mainWindow(std::make_unique<QMainWindow>())
{
    registerDefaultSettings(Settings::standard());

    m_mainWindow->setObjectName(QStringLiteral("main"));
    m_mainWindow->setWindowTitle(QStringLiteral("Moravelle"));
    m_mainWindow->resize(1280, 800);
}

MoravelleMacApp::~MoravelleMacApp() = default;

void MoravelleMacApp::show()
{
    m_mainWindow->show();
}
