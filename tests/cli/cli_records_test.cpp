// What scripts record through the command line: sessions and briefings, people and the organisation, workbooks,
// and the checks that keep impossible details out.
#include "cli/cli_support.h"
#include "formats/backup.h"
#include "formats/calendar.h"
#include "formats/export.h"
#include "formats/xlsx_reader.h"
#include "store/record_file.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

using namespace tolvik;
using namespace tolvik::test;
using tolvik::test::day;
using namespace Qt::StringLiterals;
// A session recorded from a script: the people by name or id, the passed ones' requirements moved, the list
// newest first, the protocol as a PDF, and the register file refused while the organisation has no ИНН.
TEST_F(CliFixture, SessionAddListProtocolAndRegistry) {
    const Outcome imported = runTolvik(
        {u"import"_s, QStringLiteral(TOLVIK_FIXTURES "/staff_utf8_crlf.csv"), u"--data-dir"_s, data}, work.path());
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    QString ershov;
    {
        AppStore store(data);
        store.load();
        for (const EmployeePtr& e : store.employees())
            if (e->name.startsWith(u"Ершов"_s))
                ershov = e->id;
    }
    const Outcome added = runTolvik({u"session"_s,
                                     u"add"_s,
                                     u"--data-dir"_s,
                                     data,
                                     u"--date"_s,
                                     u"02.03.2026"_s,
                                     u"--program"_s,
                                     u"3"_s,
                                     u"--protocol"_s,
                                     u"7"_s,
                                     u"--hours"_s,
                                     u"16"_s,
                                     u"--chair"_s,
                                     u"Орлова Анна Петровна"_s,
                                     u"--member"_s,
                                     u"Кузин Олег"_s,
                                     u"--passed"_s,
                                     u"абрамова  юлия сергеевна"_s,
                                     u"Щукин-Белый Олег"_s,
                                     u"--failed"_s,
                                     ershov},
                                    work.path());
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.contains(u"Участников: 3, сдали: 2, сроков обновлено: 2."_s)) << added.out.toStdString();
    const Outcome older = runTolvik({u"session"_s, u"add"_s, u"--data-dir"_s, data, u"--date"_s, u"01.02.2026"_s,
                                     u"--program"_s, u"fire"_s, u"--protocol"_s, u"П-1"_s, u"--passed"_s, ershov},
                                    work.path());
    ASSERT_EQ(older.code, 0) << older.err.toStdString();

    const Outcome sessions = runTolvik({u"session"_s, u"list"_s, u"--data-dir"_s, data}, work.path());
    ASSERT_EQ(sessions.code, 0);
    const QStringList lines = sessions.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(u"\t02.03.2026\t7\tПрограмма А — общие вопросы охраны труда\t3\t2"_s));
    EXPECT_TRUE(lines[1].endsWith(u"\t01.02.2026\tП-1\tПожарная безопасность\t1\t1"_s));
    const Outcome list = runTolvik({u"list"_s, u"--data-dir"_s, data, u"--date"_s, u"10.03.2026"_s}, work.path());
    EXPECT_TRUE(list.out.contains(u"Абрамова Юлия Сергеевна\tОбучение по охране труда\t02.03.2026\t3 года"_s));
    EXPECT_TRUE(list.out.contains(u"Щукин-Белый Олег\tОбучение по охране труда: программа А — общие вопросы охраны "
                                  u"труда\t02.03.2026"_s));
    EXPECT_TRUE(list.out.contains(u"Ершов Игорь Петрович\tПожарно-технический минимум\t01.02.2026"_s));

    const Outcome pdf = runTolvik({u"export"_s, u"protocol"_s, u"7"_s, u"--data-dir"_s, data, u"-o"_s, u"p.pdf"_s},
                                  work.path(), {}, true);
    ASSERT_EQ(pdf.code, 0) << pdf.err.toStdString();
    EXPECT_TRUE(fileBytes(work.file(u"p.pdf"_s)).startsWith("%PDF"));
    // The participants as a workbook that reads back with their results.
    const Outcome book =
        runTolvik({u"export"_s, u"participants"_s, u"7"_s, u"--data-dir"_s, data, u"-o"_s, u"p.xlsx"_s}, work.path());
    ASSERT_EQ(book.code, 0) << book.err.toStdString();
    const XlsxReader reader(fileBytes(work.file(u"p.xlsx"_s)));
    const std::vector<QStringList> rows = reader.rows(0);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(reader.sheets()[0].name, u"Протокол № 7"_s);
    EXPECT_EQ(rows[0], (QStringList{u"№"_s, u"ФИО"_s, u"Должность"_s, u"Подразделение"_s, u"Результат"_s,
                                    u"Номер в реестре"_s}));
    QStringList people;
    for (size_t i = 1; i < rows.size(); ++i)
        people << rows[i].value(0) + u' ' + rows[i].value(1) + u' ' + rows[i].value(4);
    EXPECT_EQ(people, (QStringList{u"1 Абрамова Юлия Сергеевна сдал"_s, u"2 Щукин-Белый Олег сдал"_s,
                                   u"3 Ершов Игорь Петрович не сдал"_s}));

    const Outcome registry = runTolvik({u"export"_s, u"registry"_s, u"--data-dir"_s, data}, work.path());
    EXPECT_EQ(registry.code, 1);
    EXPECT_TRUE(registry.err.contains(u"не указан ИНН организации-работодателя"_s)) << registry.err.toStdString();
    EXPECT_FALSE(QFile::exists(work.file(u"reg.xml"_s)));

    struct Bad {
        QStringList args;
        int code;
        const char16_t* says;
    };
    const QStringList base{u"session"_s, u"add"_s,        u"--data-dir"_s, data,
                           u"--date"_s,  u"02.03.2026"_s, u"--protocol"_s, u"8"_s};
    for (const Bad& bad :
         {Bad{base + QStringList{u"--program"_s, u"5"_s, u"--passed"_s, ershov}, 2, u"Нет программы «5»"},
          Bad{base + QStringList{u"--program"_s, u"3"_s, u"--passed"_s, u"Никто"_s}, 1,
              u"Сотрудник «Никто» не найден."},
          Bad{base + QStringList{u"--program"_s, u"3"_s}, 2, u"Укажите участников"},
          Bad{base + QStringList{u"--program"_s, u"3"_s, u"--passed"_s, ershov, u"--failed"_s, ershov}, 1,
              u"указан дважды"},
          Bad{{u"export"_s, u"protocol"_s, u"99"_s, u"--data-dir"_s, data},
              1,
              u"Нет обучения с протоколом или идентификатором «99»."}}) {
        const Outcome r = runTolvik(bad.args, work.path());
        EXPECT_EQ(r.code, bad.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf16(bad.says))) << r.err.toStdString();
    }
}

// People's details and the organisation's from the command line: only the given fields change, a name two people
// share is refused with their ids, the dismissed leave the lists and the outputs until asked for, and a department
// limits both.
TEST_F(CliFixture, EmployeesOrganisationAndDepartments) {
    const QByteArray staff = u"ФИО;Подразделение;Должность;Табельный номер;СНИЛС;Дата рождения;Требование;Дата\n"
                             u"Иванов Иван;Цех 1;Слесарь;007;112-233-445 95;01.02.1980;Медосмотр;01.03.2025\n"
                             u"Петрова Анна;Склад;Кладовщик;;;;Медосмотр;01.04.2025\n"
                             u"Петрова Анна Сергеевна;;;;;;;\n"_s.toUtf8();
    ASSERT_EQ(runTolvik({u"import"_s, u"-"_s, u"--data-dir"_s, data}, work.path(), staff).code, 0);
    const auto run = [&](QStringList args) {
        args << u"--data-dir"_s << data;
        return runTolvik(args, work.path());
    };
    Outcome list = run({u"employee"_s, u"list"_s});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    const QString ivanov = lines[0].section(u'\t', 0, 0), petrova = lines[1].section(u'\t', 0, 0);
    EXPECT_EQ(lines[0], ivanov + u"\tИванов Иван\tСлесарь\tЦех 1\t007\t112-233-445 95\t01.02.1980\t\t\t\t\t\t\t\t"_s);
    EXPECT_EQ(lines[1], petrova + u"\tПетрова Анна\tКладовщик\tСклад\t\t\t\t\t\t\t\t\t\t\t"_s);

    const struct {
        QStringList args;
        int code;
        QString err;
    } refused[] = {
        {{u"employee"_s, u"set"_s, ivanov, u"--snils"_s, u"112-233-445 96"_s},
         2,
         u"Неверное контрольное число СНИЛС: «112-233-445 96». Справка: tolvik --help\n"_s},
        {{u"employee"_s, u"set"_s, ivanov, u"--birth"_s, u"01.01.2030"_s},
         1,
         u"Иванов Иван: Дата рождения в будущем.\n"_s},
        {{u"employee"_s, u"set"_s, u"Нет Такого"_s, u"--number"_s, u"1"_s},
         1,
         u"Сотрудник «Нет Такого» не найден.\n"_s},
        {{u"org"_s, u"set"_s, u"--inn"_s, u"7707083894"_s}, 1, u"Неверное контрольное число ИНН.\n"_s},
        {{u"employee"_s, u"set"_s, ivanov, u"--inn"_s, u"7707083893"_s},
         2,
         u"Параметр «--inn» не подходит к команде «employee set». Справка: tolvik --help\n"_s},
    };
    for (const auto& c : refused) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(u' ').toStdString();
    }
    // «Петрова Анна» and «Петрова Анна Сергеевна» are two people; with one spelling the name is no longer unique.
    ASSERT_EQ(run({u"employee"_s, u"set"_s, lines[2].section(u'\t', 0, 0), u"--name"_s, u"петрова  анна"_s}).code, 0);
    const Outcome ambiguous = run({u"employee"_s, u"dismiss"_s, u"Петрова Анна"_s});
    EXPECT_EQ(ambiguous.code, 1);
    EXPECT_TRUE(ambiguous.err.startsWith(u"Сотрудников с ФИО «Петрова Анна» несколько, укажите идентификатор: "_s));
    EXPECT_TRUE(ambiguous.err.contains(petrova)) << ambiguous.err.toStdString();

    // Only the given fields change.
    ASSERT_EQ(run({u"employee"_s, u"set"_s, ivanov, u"--department"_s, u"Склад"_s, u"--hired"_s, u"2015-09-01"_s}).code,
              0);
    ASSERT_EQ(run({u"employee"_s, u"dismiss"_s, petrova, u"--date"_s, u"31.05.2026"_s}).code, 0);
    list = run({u"employee"_s, u"list"_s, u"--department"_s, u"склад"_s, u"--dismissed"_s});
    EXPECT_EQ(list.out,
              ivanov + u"\tИванов Иван\tСлесарь\tСклад\t007\t112-233-445 95\t01.02.1980\t01.09.2015\t\t\t\t\t\t\t\n"_s +
                  petrova + u"\tПетрова Анна\tКладовщик\tСклад\t\t\t\t\t31.05.2026\t\t\t\t\t\t\n"_s);
    EXPECT_EQ(run({u"employee"_s, u"list"_s, u"--department"_s, u"Цех 1"_s}).out, QString());

    // The requirements of the dismissed stay, out of the lists and files until asked for.
    const QString ivanovLine = u"Иванов Иван\tМедосмотр\t01.03.2025\t1 год\t01.03.2026\t0\tскоро\n"_s;
    const QString petrovaLine = u"Петрова Анна\tМедосмотр\t01.04.2025\t1 год\t01.04.2026\t31\tв порядке\n"_s;
    EXPECT_EQ(run({u"list"_s, u"--date"_s, u"01.03.2026"_s}).out, ivanovLine);
    EXPECT_EQ(run({u"list"_s, u"--date"_s, u"01.03.2026"_s, u"--dismissed"_s}).out, ivanovLine + petrovaLine);
    ASSERT_EQ(run({u"employee"_s, u"restore"_s, petrova}).code, 0);
    ASSERT_EQ(run({u"export"_s, u"csv"_s, u"--department"_s, u"СКЛАД"_s, u"-o"_s, work.file(u"s.csv"_s)}).code, 0);
    const QString csv = QString::fromUtf8(fileBytes(work.file(u"s.csv"_s)));
    EXPECT_EQ(csv.count(u'\n'), 3) << csv.toStdString(); // the header and both people of the store
    const Outcome none = run({u"export"_s, u"plan"_s, u"--department"_s, u"Цех 1"_s});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, u"В подразделении «Цех 1» нет сотрудников.\n"_s);

    ASSERT_EQ(run({u"org"_s, u"set"_s, u"--name"_s, u"ООО Ромашка"_s, u"--inn"_s, u"7707083893"_s, u"--officer"_s,
                   u"Орлова Ольга"_s})
                  .code,
              0);
    ASSERT_EQ(run({u"org"_s, u"set"_s, u"--kpp"_s, u"773601001"_s}).code, 0);
    EXPECT_EQ(run({u"org"_s, u"show"_s}).out,
              u"Название\tООО Ромашка\nИНН\t7707083893\nКПП\t773601001\nАдрес\t\n"
              u"Ответственный за охрану труда\tОрлова Ольга\nДолжность ответственного\t\n"_s);
}

TEST_F(CliFixture, WorkbooksInAndOut) {
    const QString book = QStringLiteral(TOLVIK_FIXTURES "/workbooks/libreoffice_layout.xlsx");
    // The first visible sheet is read; the hidden one holds no staff.
    Outcome r = runTolvik({u"import"_s, book, u"--data-dir"_s, data}, work.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"новых сотрудников: 5, найдено в списке: 1, требований: 5\n"_s);
    const Outcome before = runTolvik({u"list"_s, u"--data-dir"_s, data}, work.path());

    QFile broken(work.file(u"broken.xlsx"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(fileBytes(book).left(3000));
    broken.close();
    const struct {
        QStringList args;
        int code;
        QString err;
    } refused[] = {
        {{u"import"_s, book, u"--sheet"_s, u"Отдел"_s},
         1,
         u"Не удалось прочитать файл «"_s + book +
             u"»: В книге нет листа «Отдел». Листы: «Справка», «Сотрудники».\n"_s},
        {{u"import"_s, broken.fileName()},
         1,
         u"Не удалось прочитать файл «"_s + broken.fileName() +
             u"»: Файл повреждён или это не книга Excel (.xlsx).\n"_s},
        {{u"import"_s, QStringLiteral(TOLVIK_FIXTURES "/workbooks/staff.csv"), u"--sheet"_s, u"1"_s},
         2,
         u"Параметр «--sheet» — только для книг Excel (.xlsx, .xlsm). Справка: tolvik --help\n"_s},
        {{u"export"_s, u"matrix-xlsx"_s, u"--department"_s, u"Цех 1"_s},
         1,
         u"У сотрудников не указаны подразделения.\n"_s},
        {{u"export"_s, u"list-xlsx"_s, u"--sheet"_s, u"1"_s},
         2,
         u"Параметр «--sheet» не подходит к команде «export list-xlsx». Справка: tolvik --help\n"_s},
    };
    for (const auto& c : refused) {
        const Outcome o = runTolvik(c.args + QStringList{u"--data-dir"_s, data}, work.path());
        EXPECT_EQ(o.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_EQ(o.err, c.err);
    }
    // The hidden sheet by its number: one more person, the refused files changed nothing.
    r = runTolvik({u"import"_s, book, u"--sheet"_s, u"1"_s, u"--data-dir"_s, data}, work.path());
    EXPECT_EQ(r.out, u"новых сотрудников: 1\n"_s);
    EXPECT_EQ(runTolvik({u"list"_s, u"--data-dir"_s, data}, work.path()).out, before.out);
    // The same sheet again: taken again, and the summary says the requirements were there already.
    r = runTolvik({u"import"_s, book, u"--data-dir"_s, data}, work.path());
    EXPECT_EQ(r.out, u"найдено в списке: 6, требований: 5, уже были: 5\n"_s);

    const std::pair<QString, QByteArray> outputs[] = {
        {u"list-xlsx"_s, "PK\x03\x04"}, {u"matrix-xlsx"_s, "PK\x03\x04"}, {u"matrix-pdf"_s, "%PDF-"}};
    for (const auto& [kind, magic] : outputs) {
        const Outcome o = runTolvik({u"export"_s, kind, u"--date"_s, u"17.10.2025"_s, u"--data-dir"_s, data},
                                    work.path(), {}, /*withoutDisplay=*/true);
        ASSERT_EQ(o.code, 0) << kind.toStdString() << ": " << o.err.toStdString();
        EXPECT_EQ(o.err, QString());
        EXPECT_TRUE(fileBytes(o.out.trimmed()).startsWith(magic)) << o.out.toStdString();
    }
    // The matrix workbook holds the five people with requirements and the one without.
    const Outcome matrix =
        runTolvik({u"export"_s, u"matrix-xlsx"_s, u"-o"_s, u"m.xlsx"_s, u"--data-dir"_s, data}, work.path());
    ASSERT_EQ(matrix.code, 0) << matrix.err.toStdString();
    EXPECT_EQ(XlsxReader(fileBytes(work.file(u"m.xlsx"_s))).rows(0).size(), 1u + 6u);
}

TEST_F(CliFixture, BriefingsTheirJournalsAndTheClinicsPapers) {
    QFile staff(work.file(u"staff.csv"_s));
    ASSERT_TRUE(staff.open(QIODevice::WriteOnly));
    staff.write(u"ФИО;Должность;Подразделение;Дата рождения;Пол;Вредные факторы;Требование;Дата;Периодичность\n"
                u"Аксенов Пётр;Слесарь;Цех № 1;14.03.1985;м;4.2.5;Периодический медосмотр;01.04.2025;12\n"
                u"Белова Ирина;Кладовщик;Склад;02.11.1990;ж;;Периодический медосмотр;10.06.2025;12\n"_s.toUtf8());
    staff.close();
    ASSERT_EQ(runTolvik({u"import"_s, staff.fileName(), u"--data-dir"_s, data}, work.path()).code, 0);

    const Outcome added = runTolvik({u"session"_s,
                                     u"add"_s,
                                     u"--data-dir"_s,
                                     data,
                                     u"--briefing"_s,
                                     u"primary"_s,
                                     u"--date"_s,
                                     u"13.01.2026"_s,
                                     u"--instructor"_s,
                                     u"Орлова Анна"_s,
                                     u"--instructions"_s,
                                     u"ИОТ-01"_s,
                                     u"ИОТ-07"_s,
                                     u"--shifts"_s,
                                     u"3"_s,
                                     u"--from"_s,
                                     u"14.01.2026"_s,
                                     u"--to"_s,
                                     u"16.01.2026"_s,
                                     u"--passed"_s,
                                     u"Аксенов Пётр"_s},
                                    work.path());
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.contains(u"Инструктаж записан"_s)) << added.out.toStdString();
    const Outcome induction =
        runTolvik({u"session"_s, u"add"_s, u"--data-dir"_s, data, u"--briefing"_s, u"induction"_s, u"--date"_s,
                   u"12.01.2026"_s, u"--instructor"_s, u"Петрова Анна"_s, u"--passed"_s, u"Белова Ирина"_s},
                  work.path());
    ASSERT_EQ(induction.code, 0) << induction.err.toStdString();
    EXPECT_TRUE(induction.out.contains(u"сроков обновлено: 0."_s)) << induction.out.toStdString();

    // Mistakes are refused before anything is written.
    const std::vector<std::pair<QStringList, QString>> wrong = {
        {{u"--briefing"_s, u"weekly"_s, u"--date"_s, u"12.01.2026"_s, u"--instructor"_s, u"Орлова"_s, u"--passed"_s,
          u"Белова Ирина"_s},
         u"Нет вида инструктажа «weekly»"_s},
        {{u"--briefing"_s, u"repeat"_s, u"--date"_s, u"12.01.2026"_s, u"--passed"_s, u"Белова Ирина"_s},
         u"Укажите инструктирующего"_s},
        {{u"--briefing"_s, u"repeat"_s, u"--date"_s, u"12.01.2026"_s, u"--instructor"_s, u"Орлова"_s, u"--shifts"_s,
          u"2"_s, u"--passed"_s, u"Белова Ирина"_s},
         u"только после первичного"_s},
        {{u"--briefing"_s, u"repeat"_s, u"--date"_s, u"12.01.2026"_s, u"--instructor"_s, u"Орлова"_s, u"--protocol"_s,
          u"1"_s, u"--passed"_s, u"Белова Ирина"_s},
         u"не подходит к команде"_s},
    };
    for (const auto& [args, message] : wrong) {
        const Outcome r = runTolvik(QStringList{u"session"_s, u"add"_s, u"--data-dir"_s, data} + args, work.path());
        EXPECT_EQ(r.code, 2) << message.toStdString();
        EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
    }

    const Outcome journal = runTolvik({u"export"_s, u"briefing-journal"_s, u"--type"_s, u"workplace"_s,
                                       u"--department"_s, u"цех № 1"_s, u"--csv"_s, u"--data-dir"_s, data},
                                      work.path());
    ASSERT_EQ(journal.code, 0) << journal.err.toStdString();
    const QString csv = QString::fromUtf8(fileBytes(journal.out.trimmed()).mid(3));
    EXPECT_TRUE(csv.contains(u"\n13.01.2026;Аксенов Пётр;1985;Слесарь;первичный на рабочем месте, ИОТ-01, ИОТ-07;;"
                             u"Орлова Анна;;;3 смены (с 14.01.2026 по 16.01.2026);;\n"_s))
        << csv.toStdString();
    const Outcome pdf = runTolvik({u"export"_s, u"briefing-journal"_s, u"--type"_s, u"induction"_s, u"-o"_s,
                                   work.file(u"j.pdf"_s), u"--data-dir"_s, data},
                                  work.path());
    ASSERT_EQ(pdf.code, 0) << pdf.err.toStdString();
    EXPECT_TRUE(fileBytes(work.file(u"j.pdf"_s)).startsWith("%PDF"));
    EXPECT_EQ(
        runTolvik({u"export"_s, u"briefing-journal"_s, u"--type"_s, u"annual"_s, u"--data-dir"_s, data}, work.path())
            .code,
        2);

    const Outcome list = runTolvik({u"export"_s, u"medical-list"_s, u"--from"_s, u"01.01.2026"_s, u"--to"_s,
                                    u"30.04.2026"_s, u"--csv"_s, u"--data-dir"_s, data},
                                   work.path());
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.trimmed().endsWith(u"tolvik-medical-list-2026-01-01-2026-04-30.csv"_s));
    const QStringList rows = QString::fromUtf8(fileBytes(list.out.trimmed()).mid(3)).split(u'\n');
    ASSERT_EQ(rows.size(), 3); // the header, the one person due by April, the final line break
    EXPECT_EQ(rows[1], u"1;Аксенов Пётр;14.03.1985;м;Слесарь;Цех № 1;4.2.5;01.04.2025;01.04.2026"_s);
    const Outcome referrals = runTolvik(
        {u"export"_s, u"referrals"_s, u"--from"_s, u"01.01.2026"_s, u"--to"_s, u"31.12.2026"_s, u"--data-dir"_s, data},
        work.path());
    ASSERT_EQ(referrals.code, 0) << referrals.err.toStdString();
    EXPECT_TRUE(fileBytes(referrals.out.trimmed()).startsWith("%PDF"));
    const Outcome nobody = runTolvik(
        {u"export"_s, u"referrals"_s, u"--from"_s, u"01.01.2025"_s, u"--to"_s, u"31.12.2025"_s, u"--data-dir"_s, data},
        work.path());
    EXPECT_EQ(nobody.code, 1);
    EXPECT_TRUE(nobody.err.contains(u"Ни у кого нет медосмотра"_s)) << nobody.err.toStdString();
}

// One СНИЛС is one person, a name keeps its surname and first name, dates that cannot be true are refused with the
// reason, and a dismissal still to come leaves the person at work until its day.
TEST_F(CliFixture, PeoplesNumbersNamesAndDatesThatCannotBeTrue) {
    const QByteArray staff = u"ФИО;Должность;СНИЛС\n"
                             u"Иванов Иван Иванович;Слесарь;112-233-445 95\n"
                             u"Петров Пётр;Слесарь;\n"_s.toUtf8();
    ASSERT_EQ(runTolvik({u"import"_s, u"-"_s, u"--data-dir"_s, data}, work.path(), staff).code, 0);
    const auto run = [&](QStringList args) {
        args << u"--data-dir"_s << data;
        return runTolvik(args, work.path());
    };
    const QStringList lines = run({u"employee"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QString ivanov = lines[0].section(u'\t', 0, 0), petrov = lines[1].section(u'\t', 0, 0);

    const struct {
        QStringList args;
        QString err;
    } refused[] = {
        {{u"employee"_s, u"set"_s, petrov, u"--snils"_s, u"11223344595"_s},
         u"Петров Пётр: СНИЛС 112-233-445 95 уже указан у сотрудника «Иванов Иван Иванович».\n"_s},
        {{u"employee"_s, u"set"_s, ivanov, u"--surname"_s, u""_s, u"--first-name"_s, u""_s},
         u"Иванов Иван Иванович: Укажите фамилию: без неё сотрудника нельзя внести в документы.\n"_s},
        {{u"employee"_s, u"set"_s, ivanov, u"--birth"_s, u"01.01.1800"_s},
         u"Иванов Иван Иванович: Дата рождения раньше 1900 года.\n"_s},
        {{u"employee"_s, u"set"_s, ivanov, u"--birth"_s, u"01.01.1990"_s, u"--hired"_s, u"01.01.2000"_s},
         u"Иванов Иван Иванович: Дата приёма раньше, чем сотруднику исполнилось 14 лет.\n"_s},
        {{u"session"_s, u"add"_s, u"--date"_s, u"01.01.2099"_s, u"--program"_s, u"3"_s, u"--protocol"_s, u"1"_s,
          u"--passed"_s, ivanov},
         u"Дата обучения ещё не наступила: 01.01.2099.\n"_s},
        {{u"session"_s, u"add"_s, u"--briefing"_s, u"primary"_s, u"--date"_s, u"01.03.2025"_s, u"--instructor"_s,
          u"Орлова Анна"_s, u"--shifts"_s, u"3"_s, u"--from"_s, u"01.03.2019"_s, u"--to"_s, u"05.03.2019"_s,
          u"--passed"_s, ivanov},
         u"Стажировка не может начаться раньше инструктажа (01.03.2025).\n"_s},
    };
    for (const auto& c : refused) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.args.join(u' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(u' ').toStdString();
    }
    EXPECT_EQ(run({u"employee"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts), lines); // nothing changed
    EXPECT_EQ(run({u"session"_s, u"list"_s}).out, QString());

    // A dismissal on a day to come is kept, and until then the person stays in the lists.
    const Outcome dismissed = run({u"employee"_s, u"dismiss"_s, petrov, u"--date"_s, u"01.01.2099"_s});
    ASSERT_EQ(dismissed.code, 0) << dismissed.err.toStdString();
    EXPECT_EQ(dismissed.out, u"Петров Пётр будет уволен(а) 01.01.2099; до этого дня остаётся в списке.\n"_s);
    EXPECT_EQ(run({u"employee"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts).value(1),
              petrov + u"\tПетров Пётр\tСлесарь\t\t\t\t\t\t01.01.2099\t\t\t\t\t\t"_s);

    // Data that already holds one number twice (an older copy restored whole) is kept, and the register file is
    // refused until it is mended.
    ASSERT_EQ(run({u"org"_s, u"set"_s, u"--name"_s, u"ООО Ромашка"_s, u"--inn"_s, u"7707083893"_s}).code, 0);
    ASSERT_EQ(run({u"session"_s, u"add"_s, u"--date"_s, u"02.03.2026"_s, u"--program"_s, u"3"_s, u"--protocol"_s,
                   u"1"_s, u"--passed"_s, ivanov, u"--passed"_s, petrov})
                  .code,
              0);
    {
        AppStore store(data);
        store.load();
        std::vector<Employee> people;
        for (const EmployeePtr& e : store.employees()) {
            people.push_back(*e);
            people.back().snils = u"11223344595"_s;
        }
        std::vector<ControlItem> items;
        for (const ItemPtr& i : store.items())
            items.push_back(*i);
        std::vector<TrainingSession> sessions;
        for (const SessionPtr& s : store.sessions())
            sessions.push_back(*s);
        store.replaceAll(people, items, store.changes(), store.organisation(), sessions);
    }
    const QString reg = work.file(u"reg.xml"_s);
    const Outcome registry = run({u"export"_s, u"registry"_s, u"-o"_s, reg});
    EXPECT_EQ(registry.code, 1);
    EXPECT_TRUE(registry.err.contains(
        u"один СНИЛС указан у разных людей (исправьте СНИЛС в карточках сотрудников): 112-233-445 95 — "
        u"Иванов Иван Иванович, Петров Пётр"_s))
        << registry.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(reg));
    ASSERT_EQ(run({u"employee"_s, u"set"_s, petrov, u"--snils"_s, u""_s}).code, 0);
    EXPECT_EQ(run({u"export"_s, u"registry"_s, u"-o"_s, reg}).code, 0);
}
