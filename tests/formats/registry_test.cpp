/*
 * Checks the export of training records to the register's XML from both ends: which records a
 * store yields, and which files come of writing them. Data runs from a store's sessions through
 * registryRecords to plain RegistryRecord values, and from there through writeRegistry to files in
 * a temporary folder. The files are judged twice, by xmllint against the schema and by searching
 * their bytes for exact elements. Tests about splitting and refusal skip the store and start from
 * hand-made complete records, spoiling single fields.
 */
#include "domain/errors.h"
#include "domain/people.h"
#include "domain/programs.h"
#include "formats/registry_people.h"
#include "store/store.h"
#include "formats/registry.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

// TOLVIK_FIXTURES has to be a string literal, because it is joined to the rest of the path at
// compile time.
const QString kSchema = QStringLiteral(TOLVIK_FIXTURES "/registry/educated_person_import_v1.0.9.xsd");

// What the register's own schema says of a file: empty when it validates, else xmllint's complaint.
QString schemaComplaint(const QString& path) {
    QProcess p;
    // The arguments go as a list, with no shell between, so a path with spaces stays one argument.
    p.start(u"xmllint"_s, {u"--noout"_s, u"--schema"_s, kSchema, path});
    // This is false also when the process could not start, so a machine without xmllint gets a
    // complaint here and not the empty string that means valid.
    if (!p.waitForFinished(60'000))
        return u"xmllint did not finish"_s;
    // The exit status is asked first, because an exit code means nothing after a crash.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) + u"(exit "_s + QString::number(p.exitCode()) + u")"_s;
    return {};
}

// A file that cannot be opened reads as empty, so a missing export shows up as a count of 0 or a
// text not found.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A record with every field filled that the refusal test blanks, so a test can spoil one thing and
// know the cause. The number goes only into the position, which is how the order of records can be
// seen later: record(10000) is "Слесарь 10000".
RegistryRecord record(int n) {
    RegistryRecord r;
    // Filled by position: surname, first name, patronymic, СНИЛС, position, department. All are
    // strings here, so reordering the fields of RegistryPerson would still compile and put values
    // in the wrong elements.
    r.worker = RegistryPerson{
        u"Иванов"_s, u"Иван"_s, u"Иванович"_s, u"11223344595"_s, u"Слесарь "_s + QString::number(n), u"Цех № 1"_s};
    // The ampersand is deliberate test data: unescaped it would make each file ill-formed and
    // xmllint would complain.
    r.employer = RegistryEmployer{u"7707083893"_s, u"ООО «Ромашка» & партнёры"_s};
    r.trainer = r.employer;
    r.programId = 3;
    r.date = DateTime::localDate(2026, 3, 2);
    r.protocolNumber = u"7/2026"_s;
    // The key "3" must stay the same programme as programId above, and must exist, since the
    // result is dereferenced unchecked.
    r.programTitle = programByKey(u"3")->title;
    return r;
}

// GoogleTest builds a new fixture object for each test, so each one has its own directory object
// and no shared state.
struct RegistryFixture : ::testing::Test {
    test::TempDir dir;
    void SetUp() override {
#if defined(Q_OS_WIN)
        // Skipping in SetUp keeps the test body from running, so on Windows this leaves out even
        // the tests that never call xmllint.
        GTEST_SKIP() << "xmllint, the judge of these files, runs on the Linux side only";
#endif
    }
};

} // namespace

// A larger export is split at 5,000 records, every file valid by the register's schema, in the order given.
TEST_F(RegistryFixture, LargeExportSplitsIntoValidFilesOfAtMostFiveThousand) {
    // 10,001 is two full files and one record more, the smallest count that needs a third file.
    std::vector<RegistryRecord> records;
    for (int n = 0; n < 10'001; ++n)
        records.push_back(record(n));
    records[1].worker.middleName.clear();          // no patronymic: the element stays, empty
    records[2].worker.lastName = u"О'Нил <мл.>"_s; // escaped, not broken
    records[1].worker.snils = u"08765430300"_s;    // other people, other numbers
    records[2].worker.snils = u"12345678964"_s;
    records[3].passed = false;
    const QString path = dir.file(u"reg.xml"_s);
    const RegistryFiles files = writeRegistry(records, path);
    // The first part keeps the given name and numbering starts at 2. This is an ASSERT because the
    // loop below indexes three paths.
    ASSERT_EQ(files.paths, (QStringList{path, dir.file(u"reg-2.xml"_s), dir.file(u"reg-3.xml"_s)}));
    EXPECT_TRUE(files.warning.isEmpty());
    const int expected[] = {5000, 5000, 1};
    for (int i = 0; i < 3; ++i) {
        // Comparing with an empty string, not just testing for one, makes a failure print what
        // xmllint said.
        EXPECT_EQ(schemaComplaint(files.paths[i]), QString()) << files.paths[i].toStdString();
        EXPECT_EQ(bytesOf(files.paths[i]).count("<RegistryRecord>"), expected[i]);
    }
    const QString first = QString::fromUtf8(bytesOf(path));
    EXPECT_TRUE(first.contains(u"<MiddleName></MiddleName>"_s));
    // In element text the angle brackets become entities while the apostrophe stays as it is.
    EXPECT_TRUE(first.contains(u"<LastName>О'Нил &lt;мл.&gt;</LastName>"_s));
    EXPECT_TRUE(first.contains(u"<Test isPassed=\"false\" learnProgramId=\"3\">"_s));
    EXPECT_TRUE(first.contains(u"<Date>2026-03-02</Date>"_s));
    // Index 10000 is the one record of the third part, so the order held across both splits.
    EXPECT_TRUE(QString::fromUtf8(bytesOf(files.paths[2])).contains(u"Слесарь 10000"_s));

    // Exactly 5,000 make one file; and the numbered names keep any folder and extension.
    records.resize(5000);
    // The limit is inclusive: the 5,000th record still fits and no empty second part appears.
    EXPECT_EQ(writeRegistry(records, dir.file(u"one.xml"_s)).paths.size(), 1);
    // The number goes before the last dot of the file name only. The dot in the folder "a.b" is no
    // extension, and "reg.export.xml" splits at ".xml".
    EXPECT_EQ(registryPartPath(u"/a.b/c/reg"_s, 2), u"/a.b/c/reg-2"_s);
    EXPECT_EQ(registryPartPath(u"out/reg.export.xml"_s, 3), u"out/reg.export-3.xml"_s);
}

// What the register would reject is refused with the people named and nothing written; a missing СНИЛС is only
// a warning and the file still validates.
TEST_F(RegistryFixture, RefusesWhatTheRegisterRejectsAndWarnsOfMissingSnils) {
    // The spoil member is a plain function pointer, so the lambdas below may capture nothing.
    struct Case {
        const char* what;
        void (*spoil)(RegistryRecord&);
        QString expected;
    };
    // Each expected text is only a part of the message. People are named by whatever parts are
    // left, so a lost surname gives "Пётр Петрович", and a first name of one space counts as
    // missing.
    const Case cases[] = {
        {"employer ИНН", [](RegistryRecord& r) { r.employer.inn.clear(), r.trainer.inn.clear(); },
         u"не указан ИНН организации-работодателя (во всех записях)"_s},
        {"surname", [](RegistryRecord& r) { r.worker.lastName.clear(); }, u"нет фамилии или имени: Пётр Петрович"_s},
        {"first name", [](RegistryRecord& r) { r.worker.firstName = u" "_s; },
         u"нет фамилии или имени: Петров Петрович"_s},
        {"position", [](RegistryRecord& r) { r.worker.position.clear(); }, u"нет должности: Петров Пётр Петрович"_s},
        {"trainer ИНН",
         [](RegistryRecord& r) {
             // The date in the expected text is the record's own, 2 March 2026, written the
             // Russian way.
             r.trainer = RegistryEmployer{QString(), u"АНО «Учебный центр»"_s};
         },
         u"нет ИНН обучавшей организации: обучение 02.03.2026"_s},
        {"protocol", [](RegistryRecord& r) { r.protocolNumber.clear(); }, u"нет номера протокола"_s},
    };
    for (const Case& c : cases) {
        std::vector<RegistryRecord> records{record(1), record(2)};
        // Both records become one person, and the names in the expected texts come from here.
        for (RegistryRecord& r : records)
            r.worker.lastName = u"Петров"_s, r.worker.firstName = u"Пётр"_s, r.worker.middleName = u"Петрович"_s;
        // Only the second record is spoiled, so a check that stopped at the first would let the
        // case through.
        c.spoil(records[1]);
        // The expected text says "in all records", which is true only if the first one lacks the
        // ИНН as well.
        if (QByteArrayView(c.what) == "employer ИНН")
            c.spoil(records[0]);
        const QString path = dir.file(u"refused.xml"_s);
        try {
            writeRegistry(records, path);
            ADD_FAILURE() << c.what << ": written";
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.message().startsWith(u"Файл для реестра не записан"_s)) << c.what;
            EXPECT_TRUE(e.message().contains(c.expected)) << c.what << ": " << e.message().toStdString();
        }
        // All cases share this path, so a file left by one would make the later ones fail too.
        EXPECT_FALSE(QFile::exists(path)) << c.what;
    }

    std::vector<RegistryRecord> records{record(1), record(2)};
    records[0].worker.snils.clear();
    const RegistryFiles files = writeRegistry(records, dir.file(u"reg.xml"_s));
    EXPECT_TRUE(files.warning.contains(u"Без СНИЛС"_s) && files.warning.contains(u"Иванов Иван Иванович"_s));
    EXPECT_EQ(schemaComplaint(files.paths[0]), QString());
    // One element for two records: a missing СНИЛС leaves its element out, unlike an empty
    // patronymic.
    EXPECT_EQ(bytesOf(files.paths[0]).count("<Snils>"), 1);
    EXPECT_THROW(writeRegistry({}, dir.file(u"empty.xml"_s)), FormatError);
}

// The records a store gives: each participant of register programmes only, in date order within the period,
// the employer training when no one else is named, a deleted person as the session knew them.
TEST_F(RegistryFixture, RecordsFromSessions) {
    // The clock is fixed after every session date used here, so the result does not depend on the
    // day of the run.
    AppStore store(dir.path(), [] { return DateTime{2026, 3, 20}; });
    store.load();
    store.setOrg(u"ООО «Ромашка»"_s);
    const auto a = test::addPerson(store, u"Аксенов Пётр Ильич"_s, u"Слесарь"_s);
    const auto b = test::addPerson(store, u"Белова Ирина"_s, u"Маляр"_s);
    const auto session = [&](const char16_t* program, DateTime date, const char16_t* protocol) {
        TrainingSession s;
        s.program = QString::fromUtf16(program);
        s.date = date;
        s.protocolNumber = QString::fromUtf16(protocol);
        // The fourth value is the pass mark: the first person passed, the second did not, which
        // records[1] shows below.
        s.participants = {{a->id, {}, {}, true, {}, {}, {}}, {b->id, {}, {}, false, {}, {}, {}}};
        return store.addSession(s);
    };
    // Sessions go in as 5 March, 1 March, 10 February, so the date order expected below cannot
    // come from the order of adding.
    session(u"9", DateTime::localDate(2026, 3, 5), u"В-1");
    session(u"fire", DateTime::localDate(2026, 3, 1), u"П-1"); // not for the register
    const SessionPtr first = session(u"3", DateTime::localDate(2026, 2, 10), u"А-1");
    TrainingSession external = *first;
    external.trainerName = u"АНО «Учебный центр»"_s;
    external.trainerInn = u"7701234567"_s;
    store.updateSession(external);
    store.deleteEmployee(b->id);

    const auto records = registryRecords(store, std::nullopt, std::nullopt);
    // Three sessions of two people make six, less two of the fire programme.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].protocolNumber, u"А-1"_s);
    EXPECT_EQ(records[0].trainer.inn, u"7701234567"_s);
    EXPECT_EQ(records[0].trainer.title, u"АНО «Учебный центр»"_s);
    EXPECT_EQ(records[0].worker.lastName, u"Аксенов"_s);
    EXPECT_EQ(records[0].worker.middleName, u"Ильич"_s);
    EXPECT_EQ(records[1].worker.fullName(), u"Белова Ирина"_s); // deleted since
    EXPECT_EQ(records[1].worker.position, u"Маляр"_s);
    EXPECT_FALSE(records[1].passed);
    EXPECT_EQ(records[2].programId, 9);
    EXPECT_EQ(records[2].trainer.title, u"ООО «Ромашка»"_s);
    EXPECT_EQ(records[2].programTitle, u"Безопасные методы и приемы выполнения работ на высоте"_s);
    // The last day is inclusive: the session of 5 March counts, and that of 1 March is left out
    // for its programme, giving 2.
    EXPECT_EQ(registryRecords(store, DateTime::localDate(2026, 3, 1), DateTime::localDate(2026, 3, 5)).size(), 2u);
    // With the end at 4 March only the February session remains, again two people.
    EXPECT_EQ(registryRecords(store, std::nullopt, DateTime::localDate(2026, 3, 4)).size(), 2u);
}

// The register file of a session carries what the people and organisation records hold: the name parts as corrected
// by hand (else as the full name splits), the СНИЛС, the employer's ИНН and name; a new session starts with the
// standing commission, its chair as chair.
TEST_F(RegistryFixture, SessionFileCarriesThePeopleAndOrganisationRecords) {
    AppStore store(dir.path(), [] { return DateTime{2026, 3, 20}; });
    store.load();
    Organisation org{u"ООО «Ромашка»"_s};
    org.inn = u"7707083893"_s;
    // The chair is listed second on purpose, to show that the commission keeps its order and the
    // role alone makes the chair.
    org.commission = {{u"Кузин Олег Ильич"_s, u"инженер по охране труда"_s, CommissionRole::member},
                      {u"Орлова Анна Петровна"_s, u"директор"_s, CommissionRole::chair}};
    store.setOrganisation(org);
    const auto a =
        test::editEmployee(store, test::addPerson(store, u"Аксенов Пётр Ильич"_s, u"Слесарь"_s), [](Employee& e) {
            e.snils = u"11223344595"_s;
            e.department = u"Цех № 1"_s;
        });
    // A two-word surname the split gets wrong, corrected by hand.
    const auto b =
        test::editEmployee(store, test::addPerson(store, u"Де Ла Крус Мария"_s, u"Маляр"_s), [](Employee& e) {
            setNameParts(e, {u"Де Ла Крус"_s, u"Мария"_s, {}});
        });

    const std::vector<SessionCommissionMember> commission = standingCommission(store);
    EXPECT_EQ(commission,
              (std::vector<SessionCommissionMember>{{u"Кузин Олег Ильич"_s, u"инженер по охране труда"_s, kMemberRole},
                                                    {u"Орлова Анна Петровна"_s, u"директор"_s, kChairRole}}));

    TrainingSession s;
    s.program = u"3"_s;
    s.date = DateTime::localDate(2026, 3, 2);
    s.protocolNumber = u"7"_s;
    s.commission = commission;
    s.participants = {{a->id, {}, {}, true, {}, {}, {}}, {b->id, {}, {}, true, {}, {}, {}}};
    const SessionPtr stored = store.addSession(s);
    const auto records = registryRecords(store, *stored);
    ASSERT_EQ(records.size(), 2u);
    // The department travels in the record only; the XML expected below goes from Position
    // straight to EmployerInn.
    EXPECT_EQ(records[0].worker.department, u"Цех № 1"_s);

    const RegistryFiles files = writeRegistry(records, dir.file(u"reg.xml"_s));
    ASSERT_EQ(files.paths.size(), 1);
    EXPECT_EQ(schemaComplaint(files.paths[0]), QString());
    EXPECT_TRUE(files.warning.contains(u"Без СНИЛС"_s) && files.warning.contains(u"Де Ла Крус Мария"_s))
        << files.warning.toStdString();
    const QString xml = QString::fromUtf8(bytesOf(files.paths[0]));
    // Builds one unbroken block, so a match proves the order of elements and that nothing stands
    // between them. It runs on into Organization to show the employer's ИНН used for the trainer.
    const auto worker = [](const QString& names, const QString& rest) {
        return u"<Worker>\n"_s + names + rest +
               u"      <EmployerInn>7707083893</EmployerInn>\n      <EmployerTitle>ООО «Ромашка»</EmployerTitle>\n"
               u"    </Worker>\n    <Organization>\n      <Inn>7707083893</Inn>\n"_s;
    };
    EXPECT_TRUE(xml.contains(worker(u"      <LastName>Аксенов</LastName>\n      <FirstName>Пётр</FirstName>\n"
                                    u"      <MiddleName>Ильич</MiddleName>\n"_s,
                                    u"      <Snils>11223344595</Snils>\n      <Position>Слесарь</Position>\n"_s)))
        << xml.toStdString();
    // Position follows MiddleName directly, so even an empty Snils element would fail this.
    EXPECT_TRUE(xml.contains(worker(u"      <LastName>Де Ла Крус</LastName>\n      <FirstName>Мария</FirstName>\n"
                                    u"      <MiddleName></MiddleName>\n"_s,
                                    u"      <Position>Маляр</Position>\n"_s)))
        << xml.toStdString();
}

// A register export is one set under its name: a later, smaller set leaves none of the earlier parts beside it
// (the register would get old people with the new), and files that only look like parts are not touched.
TEST_F(RegistryFixture, SmallerSetUnderTheSameNameRemovesTheEarlierParts) {
    std::vector<RegistryRecord> records;
    for (int n = 0; n < 12'000; ++n)
        records.push_back(record(n));
    const QString path = dir.file(u"reg.xml"_s);
    ASSERT_EQ(writeRegistry(records, path).paths.size(), 3);
    // The copy of reg-2.xml must be taken now, after the first export and before the second
    // removes that part.
    const std::pair<QString, QByteArray> strangers[] = {
        {u"reg-4.xml"_s, "<?xml version=\"1.0\"?><Other/>"}, // not the register's
        {u"reg-x.xml"_s, bytesOf(dir.file(u"reg-2.xml"_s))}, // not a part's name
        {u"reg-2.txt"_s, "notes"},
    };
    // reg-4.xml has the next name a part would have, so only its content can save it; reg-x.xml is
    // the reverse, with a real part's content under another name.
    for (const auto& [name, bytes] : strangers) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    records.resize(3);
    const RegistryFiles files = writeRegistry(records, path);
    EXPECT_EQ(files.paths, QStringList{path});
    EXPECT_EQ(bytesOf(path).count("<RegistryRecord>"), 3);
    // Of the first export reg-2.xml and reg-3.xml are gone, and reg.xml holds the new set.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{u"reg-2.txt"_s, u"reg-4.xml"_s, u"reg-x.xml"_s, u"reg.xml"_s}));
}
