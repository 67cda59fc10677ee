#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// The alert in which a screen reports a failure: "Something Went Wrong" with the message as plain
// text and one "OK" that Escape and Return both press. It is window-modal over `parent`, deletes
// itself when closed and then calls `closed`.
namespace ErrorAlert {
QMessageBox* open(QWidget* parent, const QString& message, std::function<void()> closed);

// For every alert: a message box is as narrow as its text, and a window manager then cuts its
// title short, as it draws it in bold beside the window's icon and buttons. Makes the box wide
// enough for the title.
void fitTitle(QMessageBox& box);
}
