/*
 * Sets the application's names before building the app object, which outlives the event loop on
 * the stack.
 */
#include "app/MoravelleMacApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Moravelle"));
    QApplication::setOrganizationName(QStringLiteral("Moravelle"));

    MoravelleMacApp app;
    app.show();
    return QApplication::exec();
}
