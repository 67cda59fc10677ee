/*
 * Carries the name of an unreadable audio list file into the message shown for it.
 */
#include "vault/files/AudioListError.h"

AudioListError::AudioListError(QString fileName)
    : Error("AudioListError", unreadableAudioMetadata)
    , m_fileName(std::move(fileName))
{
}

QString AudioListError::localizedDescription() const
{
    return QStringLiteral("The audio list %1 is damaged.").arg(m_fileName);
}
