#include "domain/models.h"
#include "domain/rules.h"
#include "store/store.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

const DateTime kNow{2026, 12, 16, 10, 0};

QByteArray shippedBytes() {
    shippedRules(); // registers the resources
    QFile file(u":/rules/catalogue.json"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct RulesFile : ::testing::Test {
    test::TempDir data, files;
    std::unique_ptr<AppStore> open() {
        auto s = std::make_unique<AppStore>(data.path(), [] { return kNow; });
        s->load();
        return s;
    }
    void TearDown() override { useShippedRules(); }
};

} // namespace

TEST_F(RulesFile, LoadedCatalogueIsKeptAndUsedAtTheNextStart) {
    auto store = open();
    // Fire safety every year instead of every three.
    QByteArray newer = shippedBytes();
    newer.replace("Справочник сроков от 16.12.2026", "Справочник сроков от 01.02.2027");
    const QByteArray fire = "\"id\": \"fire_minimum\"";
    const qsizetype second = newer.indexOf(fire, newer.indexOf(fire) + 1);
    newer.replace(newer.indexOf("\"months\": 36", second), 12, "\"months\": 12");
    write(files.file(u"newer.json"_s), newer);

    // A file that is refused, or is not there, changes nothing.
    write(files.file(u"broken.json"_s), "{\"version\": \"x\"");
    EXPECT_TRUE(store->loadRules(files.file(u"broken.json"_s)).startsWith(u"Справочник не принят: "_s));
    EXPECT_TRUE(store->loadRules(files.file(u"absent.json"_s)).startsWith(u"Не удалось открыть файл справочника"_s));
    EXPECT_EQ(&currentRules(), &shippedRules());
    EXPECT_FALSE(QFile::exists(data.file(u"rules.json"_s)));

    EXPECT_EQ(store->loadRules(files.file(u"newer.json"_s)), QString());
    EXPECT_EQ(currentRules().version, u"Справочник сроков от 01.02.2027"_s);
    EXPECT_EQ(presetByKind(u"fire_minimum").defaultMonths, 12);

    // The next start reads the kept copy, even with the loaded file gone.
    QFile::remove(files.file(u"newer.json"_s));
    useShippedRules();
    store = open();
    EXPECT_TRUE(store->rulesWarning().isEmpty());
    EXPECT_EQ(currentRules().version, u"Справочник сроков от 01.02.2027"_s);

    // A kept copy that no longer reads is set aside with a warning, and the shipped catalogue holds.
    write(data.file(u"rules.json"_s), newer.replace("\"months\": 12", "\"months\": -12"));
    store = open();
    EXPECT_TRUE(store->rulesWarning().contains(u"поле «months»"_s)) << store->rulesWarning().toStdString();
    EXPECT_EQ(&currentRules(), &shippedRules());

    EXPECT_EQ(store->dropLoadedRules(), QString());
    EXPECT_FALSE(QFile::exists(data.file(u"rules.json"_s)));
    store = open();
    EXPECT_TRUE(store->rulesWarning().isEmpty());
}
