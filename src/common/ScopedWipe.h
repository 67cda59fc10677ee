#pragma once

#include <utility>

// Runs `wipe` when the scope ends, also when it ends by an exception, so that plaintext held in
// the scope is overwritten on every way out:
//     QByteArray plain = ...;
//     const ScopedWipe wipePlain([&] { secureWipe(plain); });
template<typename Wipe> class ScopedWipe
{
public:
    explicit ScopedWipe(Wipe wipe)
        : m_wipe(std::move(wipe))
    {
    }
    ~ScopedWipe() { m_wipe(); }

    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    Wipe m_wipe;
};
