#pragma once

#include "platform/keyboard/KeystrokeTyper.h"

#include <QStringList>
#include <functional>

// A keyboard that records what it was asked to type, each call as one entry ("\t" for Tab).
class FakeKeystrokeTyper : public KeystrokeTyper
{
public:
    bool isAvailable() override { return true; }
    bool canType(QStringView text) override { return untypeable.isNull() || !text.contains(untypeable); }
    bool type(QStringView text) override
    {
        if (!canType(text))
            return false;
        return record(text.toString());
    }
    bool typeTab() override { return record(QStringLiteral("\t")); }
    bool modifierKeysHeld() override
    {
        if (heldChecks == 0)
            return false;
        if (heldChecks > 0)
            --heldChecks;
        return true;
    }

    QStringList typed;
    // A character this keyboard cannot type.
    QChar untypeable;
    // How many more checks find a modifier held; below 0, every one.
    int heldChecks = 0;
    // After each call that typed, e.g. for another window to come to the front.
    std::function<void()> afterTyping;

private:
    bool record(const QString& text)
    {
        typed.append(text);
        if (afterTyping)
            afterTyping();
        return true;
    }
};
