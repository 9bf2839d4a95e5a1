// Briefings recorded as sessions, the employee's harmful factors and the details a referral needs: what is stored,
// what older files keep, and which requirements a briefing moves.
#include "formats/backup.h"
#include "formats/importer.h"
#include "domain/people.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/memory_record_file.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::day;
using namespace Qt::StringLiterals;

namespace {

// Later than the March dates used in the briefings below, so the sessions and the internship lie
// in the past for each store and reader given this clock.
const DateTime kNow{2026, 3, 20, 11, 0};

// The writer adds no spaces or line breaks, so the tests can compare exact pieces of the text. The
// result is a copy of its own and outlives the buffer.
QByteArray sessionJson(const TrainingSession& s) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    json::write(w, s);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// Parse errors are not looked at here, so the text passed in has to stay valid JSON even where a
// test alters it. A FormatError from the reader goes through to the caller.
TrainingSession readJson(const QByteArray& text) {
    rapidjson::Document doc;
    doc.Parse(text.constData(), size_t(text.size()));
    return json::readSession(doc, kNow);
}

// A briefing with its instructor, instructions and internship filled in, which serves as a
// template: a test that stores it several times has to clear the id and put in its own
// participants.
TrainingSession primaryBriefing() {
    TrainingSession s;
    s.id = u"b1"_s;
    s.date = day(2026, 3, 2);
    s.program = kBriefingProgram;
    s.briefingType = u"primary"_s;
    s.instructorName = u"Орлова Анна Петровна"_s;
    s.instructorPosition = u"мастер участка"_s;
    s.instructions = u"ИОТ-01, ИОТ-07"_s;
    s.internshipShifts = 3;
    s.internshipFrom = day(2026, 3, 3);
    s.internshipTo = day(2026, 3, 5);
    s.participants.push_back(SessionParticipant{u"e1"_s, u"Иванов Иван"_s, {}, true, {}, {}, {}});
    return s;
}

// The directory is declared before the store because the store is built from its path; members are
// destroyed in reverse order, so the store goes first.
struct BriefingStore : ::testing::Test {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};
    void SetUp() override { store.load(); }
};

} // namespace

TEST(BriefingRecords, WrittenOnlyWhenSetAndReadBackWhole) {
    // A session of before: the same bytes as always.
    TrainingSession plain;
    plain.id = u"s1"_s;
    plain.date = day(2026, 3, 2);
    plain.program = u"3"_s;
    plain.protocolNumber = u"7"_s;
    plain.participants.push_back(SessionParticipant{u"e1"_s, {}, {}, true, {}, {}, {}});
    // The comparison is of the whole text, so a briefing key written with an empty value would
    // already fail it, as would an empty name or position of the participant.
    EXPECT_EQ(sessionJson(plain),
              QByteArray(R"({"id":"s1","date":"2026-03-02T00:00:00.000","program":"3","protocol":"7",)"
                         R"("participants":[{"employeeId":"e1","passed":true}]})"));

    const TrainingSession briefing = primaryBriefing();
    const QByteArray text = sessionJson(briefing);
    EXPECT_TRUE(text.contains(R"("briefingType":"primary")")) << text.constData();
    // The internship days are written as bare dates, while the date of the session carries a time
    // of day.
    EXPECT_TRUE(text.contains(R"("internshipShifts":3,"internshipFrom":"2026-03-03","internshipTo":"2026-03-05")"));
    EXPECT_EQ(readJson(text), briefing);

    // Unknown keys of a later version are passed over; a value of the wrong type is refused.
    QByteArray later = text;
    // The unknown key holds an object and stands before a known one, so the reader has to step
    // over a nested value and still pick up what follows.
    later.replace(R"("briefingType")", R"("signedBy":{"x":1},"briefingType")");
    EXPECT_EQ(readJson(later), briefing);
    QByteArray wrong = text;
    // The quoted "3" keeps the text valid JSON, so what is refused is the type of the value and
    // not the syntax.
    wrong.replace(R"("internshipShifts":3)", R"("internshipShifts":"3")");
    EXPECT_THROW(readJson(wrong), FormatError);
}

// Which briefings move the workplace-briefing requirement: the periodic ones do, the induction and the targeted
// briefing (which are not the workplace briefing) leave it as it is.
TEST_F(BriefingStore, RecordingMovesTheWorkplaceBriefingOfTheRightKinds) {
    const struct {
        const char16_t* type;
        bool moves;
    } cases[] = {
        {u"induction", false}, {u"primary", true}, {u"repeat", true}, {u"unplanned", true}, {u"targeted", false}};
    // Each kind gets a person with one requirement passed on 1 September 2025. With six months
    // that falls due on 1 March 2026; a briefing that moves it sets the passing date to 2 March,
    // and the next one is due on 2 September.
    for (const auto& c : cases) {
        const EmployeePtr e = test::addPerson(store, u"Сотрудник "_s + QString::fromUtf16(c.type), u"Слесарь"_s);
        ControlItem item;
        item.id = newId();
        item.employeeId = e->id;
        item.kind = u"ot_instr_workplace"_s;
        item.title = u"Инструктаж на рабочем месте"_s;
        item.passedAt = day(2025, 9, 1);
        item.periodMonths = 6;
        store.saveItem(item);
        TrainingSession s = primaryBriefing();
        // The template's id is dropped so that the five sessions are not added under the same
        // "b1"; five of them are counted after the reload.
        s.id.clear();
        s.briefingType = QString::fromUtf16(c.type);
        s.participants = {SessionParticipant{e->id, {}, {}, true, {}, {}, {}}};
        const SessionPtr stored = store.addSession(s);
        EXPECT_EQ(store.item(item.id)->passedAt, c.moves ? day(2026, 3, 2) : day(2025, 9, 1))
            << QString::fromUtf16(c.type).toStdString();
        // The participant goes in without an item id. The stored copy has one exactly when the
        // briefing moved a requirement.
        EXPECT_EQ(stored->participants.front().itemId.isEmpty(), !c.moves);
        EXPECT_EQ(store.itemsFor(e->id).size(), 1u); // nobody gains a second requirement
    }
    // A second store over the same directory sees what the first one wrote, not what it holds in
    // memory. The five sessions share one date, and the last one added is still the last one read.
    AppStore again(dir.path(), [] { return kNow; });
    again.load();
    ASSERT_EQ(again.sessions().size(), 5u);
    EXPECT_EQ(again.sessions().back()->briefingType, u"targeted"_s);
    EXPECT_EQ(again.sessions().back()->instructorName, u"Орлова Анна Петровна"_s);
}

TEST(HarmfulFactors, StoredOnlyWhenSetAndMergedIntoEmptyOnly) {
    auto prefs = std::make_unique<test::MemoryRecordFile>();
    // Taken before the file is moved into the store, which owns it from then on; the pointer is
    // good while the store lives.
    test::MemoryRecordFile* raw = prefs.get();
    test::TempDir dir;
    AppStore store(dir.path(), [] { return kNow; });
    store.setRecordFile(std::move(prefs));
    store.load();
    test::addPerson(store, u"Иванов Иван"_s, u"Слесарь"_s, u"plain"_s);
    Employee withFactors{u"f"_s, u"Петрова Анна"_s, u"Маляр"_s, {}};
    withFactors.harmfulFactors = u"4.2.5, 11.1"_s;
    RecordBatch batch;
    batch.employees.push_back(withFactors);
    store.saveImported(batch);
    // The rows here follow the order in which the people were added, not their ids: "plain" comes
    // first although "f" sorts before it.
    const auto& rows = raw->rows[int(RecordTable::employees)];
    EXPECT_EQ(rows.begin()->second,
              QByteArray(R"({"id":"plain","name":"Иванов Иван","position":"Слесарь","workClass":""})"));
    // The key is the last one of the record, after those that are written even when empty, such as
    // workClass.
    EXPECT_TRUE(std::next(rows.begin())->second.endsWith(u"\"harmfulFactors\":\"4.2.5, 11.1\"}"_s.toUtf8()));

    Employee into{u"x"_s, u"Петрова Анна"_s, {}, {}};
    EXPECT_TRUE(fillEmptyFields(into, withFactors));
    EXPECT_EQ(into.harmfulFactors, u"4.2.5, 11.1"_s);
    Employee other = withFactors;
    other.harmfulFactors = u"6.1"_s;
    // False means that nothing was changed: the factors in place differ from 6.1 but are not
    // empty, so they stay.
    EXPECT_FALSE(fillEmptyFields(into, other));
    EXPECT_EQ(into.harmfulFactors, u"4.2.5, 11.1"_s);
    // An empty incoming value does not erase the one that is there.
    other.harmfulFactors.clear();
    fillEmptyFields(into, other);
    EXPECT_EQ(into.harmfulFactors, u"4.2.5, 11.1"_s);
}

TEST_F(BriefingStore, ImportReadsTheHarmfulFactorsColumnAndFillsOnlyTheEmpty) {
    Employee known{u"k"_s, u"Иванов Иван"_s, u"Слесарь"_s, {}};
    known.harmfulFactors = u"1.2"_s;
    RecordBatch batch;
    batch.employees.push_back(known);
    store.saveImported(batch);
    // Columns are found by their headings, since the factors stand before the position here.
    // Fields are split at semicolons only, so "4.2.5, 11.1" stays one value. The second row is
    // matched to the stored person by name: nobody is added, and his 1.2 is not replaced by 6.1.
    const ImportResult r = importCsv(store, u"ФИО;Вредные факторы;Должность\n"
                                            u"Петрова Анна;4.2.5, 11.1;Маляр\n"
                                            u"Иванов Иван;6.1;\n"_s);
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(u'\n').toStdString();
    ASSERT_EQ(store.employees().size(), 2u);
    EXPECT_EQ(store.employees()[0]->harmfulFactors, u"1.2"_s);
    EXPECT_EQ(store.employees()[1]->harmfulFactors, u"4.2.5, 11.1"_s);
    EXPECT_EQ(store.employees()[1]->position, u"Маляр"_s);
}

TEST_F(BriefingStore, ReferralDetailsSurviveARestartABackupAndAMerge) {
    Organisation org{u"ООО «Ромашка»"_s};
    org.email = u"ot@romashka.example"_s;
    org.phone = u"+7 495 000-00-00"_s;
    org.okved = u" 47.11 "_s;
    org.clinicName = u"ООО «Клиника»"_s;
    org.clinicAddress = u"г. Москва, ул. Лесная, д. 1"_s;
    org.clinicOgrn = u"1027700000000"_s;
    store.setOrganisation(org);
    org.okved = u"47.11"_s; // stored trimmed
    AppStore again(dir.path(), [] { return kNow; });
    again.load();
    EXPECT_EQ(again.organisation(), org);

    const QByteArray json = Backup::toJson(again);
    EXPECT_TRUE(json.contains("\"clinicOgrn\": \"1027700000000\""));
    const BackupData data = Backup::parseBytes(json, kNow);
    EXPECT_EQ(data.organisation, org);

    // A merge keeps the details that are here; only a replacement takes the copy's.
    test::TempDir other;
    AppStore target(other.path(), [] { return kNow; });
    target.load();
    // The name is the same as in the copy and most other details are empty, so a merge that filled
    // only the gaps would show up as well.
    const Organisation own{u"ООО «Ромашка»"_s, {}, {}, {}, {}, {}, {}, {}, u"8 800 000-00-00"_s};
    target.setOrganisation(own);
    Backup::merge(target, data);
    EXPECT_EQ(target.organisation(), own);
    Backup::apply(target, data);
    EXPECT_EQ(target.organisation(), org);
}
