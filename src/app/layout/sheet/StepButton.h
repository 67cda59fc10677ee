#pragma once

#include <QString>
#include <Qt>

class QPushButton;

// A previous or next button of a sheet that steps through pages or photos: it carries only its
// symbol, so `title` is its tooltip and accessible name; it is never the default button; and
// `key` presses it, doing nothing while it is disabled.
void setUpStepButton(QPushButton* button, const char* objectName, const QString& title, Qt::Key key);
