#pragma once

#include <QObject>

// The panel for sending records to the phone by dragging them off the screen's edge. Its window
// comes with the device-link screens.
class SendToPhonePanel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};
