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
}
