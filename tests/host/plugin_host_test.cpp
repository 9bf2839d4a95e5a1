/*
 * Checks that the host loads its four plugins from a folder, offers their services, and carries on
 * when some cannot be registered. The tests use the built plugin libraries, either in place or
 * copied into a temporary folder to make up a damaged set. registerAll() has to come first; the
 * getters then give a service, or null for a plugin that did not register.
 */
#include "plugin_host.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using tolvik::host::PluginHost;

namespace {

const QString builtPlugins = QStringLiteral(TOLVIK_PLUGIN_DIR);

QString libraryFile(const QString& baseName) {
#if defined(Q_OS_WIN)
    return baseName + u".dll"_s;
#else
    return baseName + u".so"_s;
#endif
}

struct Recorded {
    QStringList lines;
    // The returned function holds this object's address, so the object must stay in place and
    // outlive every call to it.
    PluginHost::DebugLine sink() {
        return [this](const QString& line) { lines << line; };
    }
};

TEST(HostPlugins, RegistersAllFourInOrderWithTheirServices) {
    PluginHost host;
    Recorded debug;
    host.registerAll(builtPlugins, debug.sink());

    EXPECT_EQ(host.registered(), (QStringList{u"time_zone"_s, u"printing"_s, u"share"_s, u"url_launcher"_s}));
    EXPECT_TRUE(debug.lines.isEmpty()) << debug.lines.join(u'\n').toStdString();
    ASSERT_NE(host.timeZone(), nullptr);
    ASSERT_NE(host.printing(), nullptr);
    ASSERT_NE(host.share(), nullptr);
    ASSERT_NE(host.urlLauncher(), nullptr);
    EXPECT_EQ(host.timeZone()->ianaId(), QString::fromLatin1(QTimeZone::systemTimeZoneId()));
}

TEST(HostPlugins, AMissingOrBrokenPluginIsReportedAndTheOthersStillRegister) {
    tolvik::test::TempDir dir;
    // share is absent; url_launcher is a library that lacks its registration function.
    for (const char* name : {"time_zone_plugin", "printing_plugin"}) {
        const QString file = libraryFile(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(QDir(builtPlugins).filePath(file), dir.file(file)));
    }
    // The time zone library under another name can still be loaded, so the failure comes at the
    // function lookup and not at loading.
    ASSERT_TRUE(QFile::copy(QDir(builtPlugins).filePath(libraryFile(u"time_zone_plugin"_s)),
                            dir.file(libraryFile(u"url_launcher_plugin"_s))));

    PluginHost host;
    Recorded debug;
    host.registerAll(dir.path(), debug.sink());

    EXPECT_EQ(host.registered(), (QStringList{u"time_zone"_s, u"printing"_s}));
    // One line for each failed plugin, in registration order: share first, then url_launcher.
    ASSERT_EQ(debug.lines.size(), 2) << debug.lines.join(u'\n').toStdString();
    EXPECT_TRUE(debug.lines[0].contains(u"share"_s)) << debug.lines[0].toStdString();
    EXPECT_TRUE(debug.lines[1].contains(u"tolvikRegisterUrlLauncherPlugin"_s)) << debug.lines[1].toStdString();
    EXPECT_NE(host.timeZone(), nullptr);
    EXPECT_NE(host.printing(), nullptr);
    EXPECT_EQ(host.share(), nullptr);
    EXPECT_EQ(host.urlLauncher(), nullptr);
}

TEST(HostPlugins, ServicesRefuseWhatTheyMustNotDoAndSayWhy) {
    PluginHost host;
    // An empty function serves as the sink, since this test does not look at the debug lines.
    host.registerAll(builtPlugins, {});
    ASSERT_NE(host.urlLauncher(), nullptr);
    tolvik::test::TempDir dir;
    const QString missing = dir.file(u"нет такого.pdf"_s);

    // Only web and mail addresses: anything else could start a local program.
    for (const QString& address : {u"file:///bin/sh"_s, u"javascript:alert(1)"_s, u"smb://server/share"_s}) {
        const QString failure = host.urlLauncher()->openUrl(QUrl(address));
        EXPECT_TRUE(failure.startsWith(u"Адрес «"_s)) << address.toStdString() << ": " << failure.toStdString();
    }
    // The file services return the failure as text, with the path in the system's own separators,
    // so the expected message is built the same way.
    EXPECT_EQ(host.urlLauncher()->openFile(missing),
              u"Файл «"_s + QDir::toNativeSeparators(missing) + u"» не найден."_s);
    EXPECT_EQ(host.share()->showFile(missing), u"Файл «"_s + QDir::toNativeSeparators(missing) + u"» не найден."_s);
    EXPECT_EQ(host.printing()->printPdf(missing), u"Файл «"_s + QDir::toNativeSeparators(missing) + u"» не найден."_s);
}

} // namespace
