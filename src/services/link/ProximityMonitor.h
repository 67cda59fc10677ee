#pragma once

#include <QObject>
#include <QUuid>

// Tells which paired phones are near this computer, from the readings the link receives.
class ProximityMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // True only while a current reading says that phone is near; false for one without a reading.
    virtual bool isNear(const QUuid& device) const = 0;

signals:
    void readingsChanged();
};
