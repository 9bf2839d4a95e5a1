/*
 * Checks the training protocol PDF from two sides: the printed pages and the data behind them. The
 * first two tests fill ProtocolData by hand with protocol(), render it with protocolPdf() and read
 * text and page size back through the PDF helpers, so they need no store. The last one records a
 * session in an AppStore on a temporary folder, changes its people afterwards and looks at what
 * protocolData() makes of it. The expected strings rest on the numbers and results that protocol()
 * hands out, so both have to change together.
 */
#include "domain/programs.h"
#include "reports/protocol_pdf.h"
#include "store/store.h"
#include "support/pdf_tools.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

// Every fifth person fails, and only odd numbers get a registry number. So protocol(3) gives three
// passes with an empty registry number in row 2, and protocol(150) gives 150 / 5 = 30 fails and
// 120 passes; the totals asserted below follow from this.
ProtocolData protocol(int people) {
    ProtocolData d;
    d.number = u"7/2026"_s;
    d.date = DateTime::localDate(2026, 3, 2);
    d.employer = RegistryEmployer{u"7707083893"_s, u"ООО «Ромашка»"_s};
    d.programTitle = programByKey(u"3")->title;
    d.hours = 16;
    d.commission = {{u"Орлова Анна Петровна"_s, u"директор"_s, kChairRole},
                    {u"Кузин Олег Ильич"_s, u"инженер по охране труда"_s, kMemberRole},
                    {u"Лаптева Вера"_s, u"мастер"_s, kMemberRole}};
    for (int n = 1; n <= people; ++n)
        d.rows.push_back(ProtocolData::Row{
            RegistryPerson{u"Сотрудник%1"_s.arg(n), u"Иван"_s, u"Иванович"_s, {}, u"Слесарь"_s, u"Цех № 1"_s},
            n % 5 != 0, n % 2 ? u"1-%1"_s.arg(n) : QString()});
    return d;
}

// One line of the page laid out as on paper, with runs of spaces made one: the cells of a row in order.
QString squeezed(const QString& text) {
    // Only spaces are merged and line breaks stay, so an expected string may end in \n to show
    // that nothing more is printed on that line, as row 2 without a registry number does.
    return QString(text).replace(QRegularExpression(u" {2,}"_s), u" "_s);
}

} // namespace

TEST(ProtocolPdf, ReadsAsTheCommissionsRecord) {
    const QByteArray pdf = protocolPdf(protocol(3));
    const QStringList pages = test::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    const QString page = squeezed(pages[0]);
    for (const QString& expected : {
             u"Протокол проверки знаний требований охраны труда № 7/2026"_s,
             u"ООО «Ромашка», ИНН 7707083893"_s,
             u"Дата проверки знаний: 02.03.2026"_s,
             u"председатель комиссии — Орлова Анна Петровна, директор"_s,
             u"член комиссии — Кузин Олег Ильич, инженер по охране труда"_s,
             u"1 Сотрудник1 Иван Иванович Слесарь Цех № 1 сдал 1-1"_s,
             u"2 Сотрудник2 Иван Иванович Слесарь Цех № 1 сдал\n"_s,
             u"Всего проверено: 3. Сдали: 3. Не сдали: 0."_s,
             u"Председатель комиссии ______________________ Орлова Анна Петровна"_s,
             u"Член комиссии ______________________ Лаптева Вера"_s,
             u"стр. 1 из 1"_s,
         })
        EXPECT_TRUE(page.contains(expected)) << expected.toStdString() << "\n---\n" << page.toStdString();
    // The programme's title wraps where the page ends.
    EXPECT_TRUE(
        QString(page)
            .replace(u'\n', u' ')
            .contains(
                u"Программа обучения: Общие вопросы охраны труда и функционирования системы управления охраной труда (16 ч)"_s));
    EXPECT_TRUE(page.contains(u"Регистрационный"_s) && page.contains(u"Подразделение"_s));
    EXPECT_TRUE(test::pdfInfo(pdf).contains(u"Page size:       595 x 842 pts (A4)"_s));
}

// Any length: every person on some page, each page with its header; a long department turns the page.
TEST(ProtocolPdf, LongProtocolsRunOnAndWideTablesTurnThePage) {
    const ProtocolData many = protocol(150);
    const QStringList pages = test::pdfPages(protocolPdf(many));
    ASSERT_GE(pages.size(), 3);
    const QString all = squeezed(pages.join(u'\n'));
    // arg(n) fills both marks with the same number, and the space after the second one keeps 1
    // from matching 10 or 150.
    for (int n : {1, 75, 150})
        EXPECT_TRUE(all.contains(u"%1 Сотрудник%1 Иван Иванович"_s.arg(n))) << n;
    EXPECT_TRUE(all.contains(u"Всего проверено: 150. Сдали: 120. Не сдали: 30."_s));
    // The total is taken from the rendered document, because only a minimum of three pages is
    // fixed above.
    for (qsizetype p = 0; p < pages.size(); ++p)
        EXPECT_TRUE(pages[p].contains(u"стр. %1 из %2"_s.arg(p + 1).arg(pages.size())));

    ProtocolData wide = protocol(2);
    // One overlong cell is enough to swap the page from 595 x 842 to 842 x 595.
    wide.rows[1].person.department = u"Управление капитального строительства и ремонта производственных зданий, "
                                     u"сооружений и инженерных сетей северного территориального округа"_s;
    EXPECT_TRUE(test::pdfInfo(protocolPdf(wide)).contains(u"Page size:       842 x 595 pts (A4)"_s));
}

TEST(ProtocolPdf, SessionsPeopleAsTheStoreKnowsThem) {
    test::TempDir dir;
    AppStore store(dir.path(), [] { return DateTime{2026, 3, 20}; });
    store.load();
    store.setOrg(u"ООО «Ромашка»"_s);
    const auto a = test::addPerson(store, u"Аксенов Пётр Ильич"_s, u"Слесарь"_s);
    const auto b = test::addPerson(store, u"Белова Ирина"_s, u"Маляр"_s);
    TrainingSession s;
    s.program = u"fire"_s;
    s.date = DateTime::localDate(2026, 3, 5);
    s.protocolNumber = u"П/5"_s;
    s.participants = {{a->id, {}, {}, true, u"R-1"_s, {}, {}}, {b->id, {}, {}, false, {}, {}, {}}};
    // The session has to be stored before the rename and the deletion: the protocol is then built
    // from a session older than both changes.
    const SessionPtr stored = store.addSession(s);
    test::editEmployee(store, a, [](Employee& e) { e.name = u"Аксёнов Пётр Ильич"_s; });
    store.deleteEmployee(b->id);

    const ProtocolData d = protocolData(store, *stored);
    EXPECT_EQ(d.programTitle, u"Обучение мерам пожарной безопасности"_s);
    EXPECT_EQ(d.employer.title, u"ООО «Ромашка»"_s);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[0].person.fullName(), u"Аксёнов Пётр Ильич"_s); // corrected since: the current name
    EXPECT_EQ(d.rows[0].registryNumber, u"R-1"_s);
    EXPECT_EQ(d.rows[1].person.fullName(), u"Белова Ирина"_s); // deleted since: as the session knew her
    EXPECT_FALSE(d.rows[1].passed);
    // The slash of the number becomes a hyphen, and the date is the session's 5 March, not the 20
    // March of the store's clock.
    EXPECT_EQ(protocolFileName(*stored), u"protocol-П-5-2026-03-05.pdf"_s);
}
