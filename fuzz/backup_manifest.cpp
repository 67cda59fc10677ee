// The manifest is the first entry of every archive, written by us, by older versions and by the
// phone; whoever holds the recovery password decides what it says. Its entry names later become
// file names in the staging folder, so a name the parser takes must be one safe there.
#include "FuzzSupport.h"
#include "services/backup/BackupManifest.h"

namespace {

bool sameItem(const AudioItem& a, const AudioItem& b)
{
    return a.id == b.id && a.title == b.title && a.duration == b.duration && a.groupID == b.groupID
        && a.deletedAt == b.deletedAt;
}

bool sameItems(const QList<AudioItem>& a, const QList<AudioItem>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), sameItem);
}

bool same(const BackupManifest& a, const BackupManifest& b)
{
    return a.inventory == b.inventory && a.passwordGroups == b.passwordGroups && a.passwords == b.passwords
        && a.noteGroups == b.noteGroups && a.notes == b.notes && a.documentGroups == b.documentGroups
        && a.documents == b.documents && a.photoAlbums == b.photoAlbums && a.photos == b.photos
        && a.audioGroups == b.audioGroups && sameItems(a.recordedAudio, b.recordedAudio)
        && sameItems(a.otherAudio, b.otherAudio) && sameItems(a.deletedRecordedAudio, b.deletedRecordedAudio)
        && sameItems(a.deletedOtherAudio, b.deletedOtherAudio);
}

void checkEntryName(const QString& name)
{
    const auto parsed = BackupManifest::parseEntryName(name);
    if (!parsed)
        return;
    const auto& [type, fileName] = *parsed;
    FUZZ_CHECK(BackupManifest::isSafeEntryName(fileName));
    FUZZ_CHECK(!fileName.contains(u'/') && fileName != u"." && fileName != u"..");
    // The name is its prefix and file name, after any slashes in front.
    QStringView rest(name);
    while (rest.startsWith(u'/'))
        rest = rest.mid(1);
    FUZZ_CHECK(rest == BackupManifest::entryName(type, fileName));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::optional<BackupManifest> manifest;
    try {
        manifest = BackupManifest::fromJson(fuzzBytes(data, size));
    } catch (const Json::JsonError&) {
    }
    if (!manifest)
        return 0;

    for (const auto& row : manifest->inventory)
        checkEntryName(row.name);

    // What reads is written with every key and reads back the same: every number it took is finite.
    const QByteArray written = manifest->toJson();
    const BackupManifest again = BackupManifest::fromJson(written);
    FUZZ_CHECK(same(again, *manifest));
    FUZZ_CHECK(again.toJson() == written);
    return 0;
}
