#pragma once

#include "platform/dnssd/ServiceAdvertiser.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <algorithm>

// An advertiser without a network: it records what is published while it lives, and the test
// decides when the daemon is there and when a name is taken. As with the real one, signals come
// through the event loop, and an advertisement is established (again) whenever the advertiser is
// available, until it fails.
class FakeServiceAdvertiser : public ServiceAdvertiser
{
public:
    struct Published
    {
        QString name;
        QString type;
        quint16 port = 0;
        bool operator==(const Published&) const = default;
    };

    class Advertisement : public ServiceAdvertisement
    {
    public:
        Advertisement(FakeServiceAdvertiser* owner, Published published)
            : service(std::move(published))
            , m_owner(owner)
        {
        }
        ~Advertisement() override
        {
            if (m_owner)
                m_owner->m_live.removeOne(this);
        }
        const Published service;
        bool hasFailed = false;

    private:
        QPointer<FakeServiceAdvertiser> m_owner;
    };

    explicit FakeServiceAdvertiser(bool available = true)
        : m_available(available)
    {
    }

    std::unique_ptr<ServiceAdvertisement> advertise(const QString& name, const QString& type, quint16 port) override
    {
        auto advertisement = std::make_unique<Advertisement>(this, Published { name, type, port });
        m_live.append(advertisement.get());
        ++advertiseCalls;
        if (m_available)
            establishLater(advertisement.get());
        return advertisement;
    }
    bool isAvailable() const override { return m_available; }

    // What is announced now: every live advertisement that has not failed, while available.
    QList<Published> published() const
    {
        QList<Published> services;
        if (!m_available)
            return services;
        for (const Advertisement* advertisement : m_live) {
            if (!advertisement->hasFailed)
                services.append(advertisement->service);
        }
        return services;
    }
    // Every advertisement alive, failed or not.
    QList<Published> live() const
    {
        QList<Published> services;
        for (const Advertisement* advertisement : m_live)
            services.append(advertisement->service);
        return services;
    }

    // The name taken by someone else: its live advertisements fail for good. False when none lives.
    bool fail(const QString& name, const QString& reason = QStringLiteral("the name is taken by another service"))
    {
        bool found = false;
        for (Advertisement* advertisement : m_live) {
            if (advertisement->service.name != name || advertisement->hasFailed)
                continue;
            found = true;
            advertisement->hasFailed = true;
            QTimer::singleShot(0, advertisement, [advertisement, reason] { emit advertisement->failed(reason); });
        }
        return found;
    }

    // The daemon going away or coming back; coming back establishes every live advertisement again.
    void setAvailable(bool available)
    {
        if (m_available == available)
            return;
        m_available = available;
        QTimer::singleShot(0, this, [this, available] { emit availabilityChanged(available); });
        if (available) {
            for (Advertisement* advertisement : m_live)
                establishLater(advertisement);
        }
    }

    int advertiseCalls = 0;

private:
    void establishLater(Advertisement* advertisement)
    {
        QTimer::singleShot(0, advertisement, [advertisement, self = QPointer(this)] {
            if (self && self->m_available && !advertisement->hasFailed)
                emit advertisement->established();
        });
    }

    bool m_available;
    QList<Advertisement*> m_live;
};
