// The start-up bench's baseline: a Qt Widgets program with nothing of ours, showing one label.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("Baseline"));
    label.resize(400, 300);
    label.show();
    return application.exec();
}
