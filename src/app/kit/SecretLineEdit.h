#pragma once

#include <QLineEdit>

// A line edit for a secret. While it shows its text in clear, a selection made in it does not stay
// in the X11 primary selection: there any program could read it with no secret marker, and
// neither clearing the clipboard nor locking would take it back. Copying stays an explicit act.
class SecretLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit SecretLineEdit(QWidget* parent = nullptr);

private:
    void forgetSelection();
};
