/*
 * Tries a module that cannot be loaded, for three different reasons, and checks that each lookup
 * gives a null entry while the failure is reported in a single warning.
 */
#include "common/LazyModule.h"

#include "support/CapturedWarnings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Entry = int();

TEST(LazyModule, AModuleThatCannotBeLoadedGivesNoEntryAndSaysWhyOnce)
{
    QTemporaryDir empty, broken;
    QFile garbage(broken.filePath(QStringLiteral("libmoravelle_test.so")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a shared library");
    // Closing flushes the text to disk, so the loader meets a file with content that is no
    // library.
    garbage.close();

    struct Case
    {
        const char* name;
        QStringList folders;
        const char* says;
    };
    // In the last case the first folder lacks the file, so the search has to go on to the second.
    const Case cases[] = {
        { "missing", { empty.path() }, "was not found in" },
        { "no folders", {}, "was not found in" },
        { "not a library", { empty.path(), broken.path() }, "could not be loaded" },
    };
    for (const Case& c : cases) {
        CapturedWarnings warnings;
        LazyModule module(QStringLiteral("libmoravelle_test.so"), c.folders);
        EXPECT_EQ(module.entry<Entry>("entry"), nullptr) << c.name;
        // A second lookup on the same module fails too but must not warn again.
        EXPECT_EQ(module.entry<Entry>("other"), nullptr) << c.name;
        // An assertion, because first() below needs a non-empty list.
        ASSERT_EQ(warnings.all().size(), 1) << c.name;
        EXPECT_TRUE(warnings.all().first().contains(QStringLiteral("libmoravelle_test.so"))) << c.name;
        EXPECT_TRUE(warnings.all().first().contains(QLatin1String(c.says))) << c.name;
    }
}

} // namespace
