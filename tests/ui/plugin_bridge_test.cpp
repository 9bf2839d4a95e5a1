#include "domain/errors.h"
#include "ui/plugin_bridge.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tolvik;

namespace {

class RecordingLauncher : public platform::Launcher {
public:
    QStringList calls;
    void openFile(const QString& path) override { calls << u"file "_s + path; }
    void openUrl(const QUrl& url) override { calls << u"url "_s + url.toString(); }
};

class RecordingShare : public platform::ShareSheet {
public:
    QStringList calls;
    void shareFile(const QString& path, const QString&, const QString&) override { calls << path; }
};

// Services that answer with a fixed failure text (empty for success) and record what they were asked.
struct FakeServices : plugins::UrlLauncherService,
                      plugins::ShareService,
                      plugins::PrintService,
                      plugins::TimeZoneService {
    QString failure;
    QStringList calls;
    QString openUrl(const QUrl& url) override { return record(u"url "_s + url.toString()); }
    QString openFile(const QString& path) override { return record(u"file "_s + path); }
    QString showFile(const QString& path) override { return record(u"show "_s + path); }
    QString printPdf(const QString& path) override { return record(u"print "_s + path); }
    QString ianaId() override { return u"Asia/Yekaterinburg"_s; }
    QString record(const QString& call) {
        calls << call;
        return failure;
    }
};

struct FakeRegistry : plugins::Registry {
    FakeServices* launcher = nullptr;
    FakeServices* shareService = nullptr;
    FakeServices* printer = nullptr;
    FakeServices* zone = nullptr;
    plugins::TimeZoneService* timeZone() const override { return zone; }
    plugins::PrintService* printing() const override { return printer; }
    plugins::ShareService* share() const override { return shareService; }
    plugins::UrlLauncherService* urlLauncher() const override { return launcher; }
};

class PluginBridge : public ::testing::Test {
protected:
    void TearDown() override { lirvaSetPluginRegistry(nullptr); }
    RecordingLauncher fallbackLauncher;
    RecordingShare fallbackShare;
    platform::Platform fallback() { return {nullptr, nullptr, &fallbackLauncher, &fallbackShare, nullptr}; }
};

TEST_F(PluginBridge, WithoutPluginsTheApplicationsOwnFacilitiesWork) {
    PluginPlatform bridge(fallback());
    bridge.platform().launcher->openUrl(QUrl(u"https://example.org"_s));
    bridge.platform().share->shareFile(u"/tmp/a.pdf"_s, u"application/pdf"_s, u"План"_s);

    EXPECT_EQ(fallbackLauncher.calls, QStringList{u"url https://example.org"_s});
    EXPECT_EQ(fallbackShare.calls, QStringList{u"/tmp/a.pdf"_s});
    EXPECT_EQ(systemTimeZoneId(), QString::fromLatin1(QTimeZone::systemTimeZoneId()));
    try {
        printPdf(u"/tmp/a.pdf"_s);
        FAIL() << "printing without its plug-in succeeded";
    } catch (const IoError& e) {
        EXPECT_EQ(e.message(), u"Печать недоступна: модуль печати не установлен."_s);
    }
}

TEST_F(PluginBridge, PluginsRegisteredAfterTheViewAreUsedAndTheirFailuresBecomeErrors) {
    // Built first, as the view is; the host registers the plug-ins afterwards.
    PluginPlatform bridge(fallback());
    FakeServices services;
    FakeRegistry registry;
    lirvaSetPluginRegistry(&registry);
    registry.launcher = &services;
    registry.printer = &services;
    registry.zone = &services;

    bridge.platform().launcher->openFile(u"/tmp/скан.pdf"_s);
    bridge.platform().share->shareFile(u"/tmp/b.csv"_s, u"text/csv"_s, QString()); // no share plug-in: fallback
    printPdf(u"/tmp/b.pdf"_s);
    EXPECT_EQ(services.calls, (QStringList{u"file /tmp/скан.pdf"_s, u"print /tmp/b.pdf"_s}));
    EXPECT_TRUE(fallbackLauncher.calls.isEmpty());
    EXPECT_EQ(fallbackShare.calls, QStringList{u"/tmp/b.csv"_s});
    EXPECT_EQ(systemTimeZoneId(), u"Asia/Yekaterinburg"_s);

    services.failure = u"Система не смогла открыть адрес."_s;
    try {
        bridge.platform().launcher->openUrl(QUrl(u"https://example.org"_s));
        FAIL() << "a failed plug-in call was reported as success";
    } catch (const IoError& e) {
        EXPECT_EQ(e.message(), services.failure);
    }
}

} // namespace
