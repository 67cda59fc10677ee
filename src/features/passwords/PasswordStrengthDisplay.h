#pragma once

#include <QString>

class QLabel;
class QProgressBar;

// The strength line under a password: a bar filled by quarters, in the warning colour below
// "Good", and "<label> · <n> characters" counted as the user sees characters. Returns the score
// (0 for an empty password, which callers show no line for).
int showPasswordStrength(const QString& password, QProgressBar& bar, QLabel& text);
