/*
 * Drives the command-line program as a separate process and compares its exit code, stdout, stderr
 * and files with exact expected text. A test usually fills a temporary data folder by importing
 * the two-person fixture or piping CSV to stdin, then runs further commands against that folder,
 * so the state under test passes between processes only through the disk. Some tests also open the
 * folder in this process through AppStore or a record file, to check results, hold the lock or
 * plant bad data. Dates are passed with --date wherever an expected row or file name depends on
 * the current day. The expected strings are the program's user-visible wording, so a changed
 * message has to be changed here too.
 */
#include "formats/backup.h"
#include "store/record_file.h"
#include "store/store.h"
#include "formats/xlsx_reader.h"
#include "formats/calendar.h"
#include "formats/export.h"
#include "cli/cli_support.h"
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

// One long chain: each step uses what the previous one left on disk, so a failed command stops the
// test through ASSERT, while a wrong text is only recorded and the chain goes on.
TEST_F(CliFixture, ImportListExportBackupRestoreListAgain) {
    importFixture();
    // The sixth field is the number of days from --date to the due date. From 17.10.2025 to
    // 13.11.2025 is 14 + 13 = 27 days, shown as «скоро»; to 01.02.2026 it is 14 + 30 + 31 + 31 + 1
    // = 107, shown as «в порядке». Rows come out with the nearer due date first. The same string
    // is compared again after the restore, so that listing must use the same --date.
    const QString expectedList =
        u"Сидоров Пётр\tПериодический медосмотр «с допуском» — №2\t13.11.2024\t1 год\t13.11.2025\t27\tскоро\n"
        u"Ёлкина Дарья Игоревна\tВыдача СИЗ\t01.02.2025\t1 год\t01.02.2026\t107\tв порядке\n"_s;
    Outcome list = runTolvik({u"list"_s, u"--data-dir"_s, data, u"--date"_s, u"17.10.2025"_s}, work.path());
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, expectedList);

    // The files are the program's own bytes, under the program's names, in the current folder.
    Outcome csv = runTolvik({u"export"_s, u"csv"_s, u"--date"_s, u"17.10.2025"_s, u"--data-dir"_s, data}, work.path());
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    // Without -o the file name is built from --date, written year first, and the file lands in the
    // process's current folder, which is work.path(). The command prints the full path with the
    // platform's separators.
    const QString csvPath = work.file(u"tolvik-2025-10-17.csv"_s);
    EXPECT_EQ(csv.out, QDir::toNativeSeparators(csvPath) + u'\n');
    // This call also covers the --data-dir=VALUE spelling and a relative -o path, which is
    // resolved against the current folder of the process.
    Outcome ics = runTolvik({u"export"_s, u"ics"_s, u"--data-dir="_s + data, u"-o"_s, u"cal.ics"_s}, work.path());
    ASSERT_EQ(ics.code, 0) << ics.err.toStdString();
    {
        // The expected CSV is computed here from the same folder, with the clock fixed to the day
        // the command got through --date; another day could give other bytes. The block ends the
        // store's life before the next commands, because an open store keeps other processes from
        // writing to its folder.
        AppStore store(data, [] { return day(2025, 10, 17); });
        store.load();
        EXPECT_EQ(fileBytes(csvPath), Exporter::csvBytes(store));
        const QByteArray calendar = fileBytes(work.file(u"cal.ics"_s));
        // One event for each requirement with a due date, and both imported requirements have one.
        EXPECT_EQ(calendar.count("BEGIN:VEVENT"), 2);
        // This summary is chosen because it is short: with its SUMMARY: prefix it takes 69 bytes
        // in UTF-8, below the 75 octets after which iCalendar lines are folded. A longer one could
        // be split over two lines and not be found as one piece.
        EXPECT_TRUE(calendar.contains("SUMMARY:Выдача СИЗ: Ёлкина Дарья Игоревна\r\n"));
        EXPECT_TRUE(calendar.endsWith("END:VCALENDAR\r\n"));
    }

    Outcome save = runTolvik({u"backup"_s, u"save"_s, u"copy.json"_s, u"--data-dir"_s, data}, work.path());
    ASSERT_EQ(save.code, 0) << save.err.toStdString();
    // The text after «копия от » depends on when the copy was made, so only the beginning and the
    // end of the output are compared.
    EXPECT_TRUE(save.out.startsWith(u"сотрудников: 2, требований: 2, копия от "_s));
    EXPECT_TRUE(save.out.endsWith(u"\nКопия сохранена: copy.json\n"_s));

    // The folder in `fresh` does not exist yet; a restore is a writing command and creates it. The
    // original data stays untouched, so a list equal to the first one can only have come through
    // the copy.
    Outcome restore =
        runTolvik({u"backup"_s, u"restore"_s, u"copy.json"_s, u"--replace"_s, u"--data-dir"_s, fresh}, work.path());
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    EXPECT_TRUE(restore.out.endsWith(u"\nДанные заменены содержимым копии.\n"_s));
    list = runTolvik({u"list"_s, u"--data-dir"_s, fresh, u"--date"_s, u"17.10.2025"_s}, work.path());
    EXPECT_EQ(list.out, expectedList);

    // Merging the same copy adds nobody and doubles the requirements.
    Outcome merge =
        runTolvik({u"backup"_s, u"restore"_s, u"copy.json"_s, u"--merge"_s, u"--data-dir"_s, fresh}, work.path());
    ASSERT_EQ(merge.code, 0) << merge.err.toStdString();
    EXPECT_TRUE(merge.out.endsWith(u"\nДобавлено сотрудников: 0.\n"_s));
    list = runTolvik({u"list"_s, u"--data-dir"_s, fresh, u"--date"_s, u"17.10.2025"_s}, work.path());
    EXPECT_EQ(list.out.count(u'\n'), 4);
}

TEST_F(CliFixture, PdfReportsWithoutADisplay) {
    importFixture();
    // The second member is the default file name for --date 17.10.2025. Each kind has its own
    // name, so the three reports can share one folder without replacing each other.
    const std::pair<QString, QString> kinds[] = {{u"journal"_s, u"tolvik-2025-10-17.pdf"_s},
                                                 {u"plan"_s, u"tolvik-plan-2025-10-17.pdf"_s},
                                                 {u"admission"_s, u"tolvik-list-2025-10-17.pdf"_s}};
    for (const auto& [kind, name] : kinds) {
        // The last argument removes the display variables and QT_QPA_PLATFORM from the child's
        // environment, so the program has to draw its PDF with no screen and no platform chosen
        // for it from outside.
        const Outcome r = runTolvik({u"export"_s, kind, u"--date"_s, u"17.10.2025"_s, u"--data-dir"_s, data},
                                    work.path(), {}, /*withoutDisplay=*/true);
        EXPECT_EQ(r.code, 0) << kind.toStdString() << ": " << r.err.toStdString();
        // An empty stderr is required as well as exit code 0: a report that was written but came
        // with a warning about the missing display would fail here.
        EXPECT_EQ(r.err, QString()) << kind.toStdString();
        // fileBytes returns an empty array for a file that cannot be opened, so a report missing
        // under the expected name fails this check too.
        EXPECT_TRUE(fileBytes(work.file(name)).startsWith("%PDF-")) << kind.toStdString();
    }
}

TEST_F(CliFixture, ImportReportsProblemsAsTheResultDialogDoes) {
    // "-" makes the import read standard input. Rows are counted from the first one after the
    // header: «;Кассир» is row 1 and has no name, the next is row 2 and has an impossible date.
    // Row 2 still adds its person, hence one new employee beside two problems, and problem rows do
    // not turn the exit code into a failure.
    const Outcome r = runTolvik({u"import"_s, u"-"_s, u"--data-dir"_s, data}, work.path(),
                                u"ФИО;Должность\n;Кассир\nИванов Иван;Слесарь;Медосмотр;31.02.2025\n"_s.toUtf8());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"новых сотрудников: 1\n"
                     u"Проблемные строки (2):\n"
                     u"Строка 1: не указано ФИО.\n"
                     u"Строка 2: не понятна дата «31.02.2025».\n"_s);
}

TEST_F(CliFixture, ListKeepsOneLinePerRequirement) {
    // A quoted tab stays inside the name; in the list it must not start a new field.
    const Outcome imported =
        runTolvik({u"import"_s, u"-"_s, u"--data-dir"_s, data}, work.path(),
                  "\"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\t\xD0\xA1.\",x,\xD0\xA1\xD0\x98\xD0\x97,01.02.2025,0\n");
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    const Outcome list = runTolvik({u"list"_s, u"--data-dir"_s, data}, work.path());
    EXPECT_EQ(list.out, u"Иван С.\tСИЗ\t01.02.2025\tбессрочно\t\t\tв порядке\n"_s);
}

// Text stored through the command line keeps whatever it was given; printed, a control character in it would colour
// or clear the terminal of whoever lists the data. Every listing and message shows it as \xNN instead.
TEST_F(CliFixture, ControlCharactersPrintEscaped) {
    // Takes the arguments by value so that it can append the data folder; each call is a new
    // process working on the same stored data.
    const auto run = [&](QStringList args) {
        args << u"--data-dir"_s << data;
        return runTolvik(args, work.path());
    };
    ASSERT_EQ(runTolvik({u"import"_s, u"-"_s, u"--data-dir"_s, data}, work.path(),
                        u"Иванов Иван;Слесарь;Медосмотр;01.03.2025;12\n"_s.toUtf8())
                  .code,
              0);
    // The id is generated by the program, so it has to be read back: it is the first tab-separated
    // field, and only one person is stored at this point.
    const QString id = run({u"employee"_s, u"list"_s}).out.section(u'\t', 0, 0);
    // The stored texts cover three kinds of control characters: those below U+0020 such as ESC and
    // BEL, DEL at U+007F, and U+009B from the range above it, which some terminals take as the
    // start of a command just like ESC and «[».
    const QString name = u"Иванов\\Ян Иван\u007f"_s; // a backslash prints as it is
    const Outcome saved = run({u"employee"_s, u"set"_s, id, u"--name"_s, name, u"--position"_s, u"Слесарь\u001b[31m"_s,
                               u"--department"_s, u"Цех\u009b2J\u0007"_s});
    ASSERT_EQ(saved.code, 0) << saved.err.toStdString();
    EXPECT_EQ(saved.out, u"Сохранено: Иванов\\Ян Иван\\x7f\n"_s);
    ASSERT_EQ(run({u"org"_s, u"set"_s, u"--name"_s, u"ООО\u001b]0;x\u0007Ромашка"_s}).code, 0);
    ASSERT_EQ(run({u"session"_s, u"add"_s, u"--date"_s, u"02.03.2026"_s, u"--program"_s, u"fire"_s, u"--protocol"_s,
                   u"7\u001b[2J"_s, u"--passed"_s, id})
                  .code,
              0);

    // Each expected line is searched for inside the output rather than compared with all of it.
    // The session row therefore starts at the tab after its id, which is not known here. In the
    // list row, 01.03.2025 plus 12 months is 01.03.2026, nine days before the given 10.03.2026,
    // hence -9 and «просрочено».
    const struct {
        QStringList args;
        QString line;
    } listings[] = {
        {{u"employee"_s, u"list"_s}, id + u"\tИванов\\Ян Иван\\x7f\tСлесарь\\x1b[31m\tЦех\\x9b2J\\x07\t\t\t\t\t"_s},
        {{u"list"_s, u"--date"_s, u"10.03.2026"_s},
         u"Иванов\\Ян Иван\\x7f\tМедосмотр\t01.03.2025\t1 год\t01.03.2026\t-9\tпросрочено"_s},
        {{u"org"_s, u"show"_s}, u"Название\tООО\\x1b]0;x\\x07Ромашка"_s},
        {{u"session"_s, u"list"_s}, u"\t02.03.2026\t7\\x1b[2J\tПожарная безопасность\t1\t1"_s},
    };
    for (const auto& c : listings) {
        const Outcome r = run(c.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.line)) << r.out.toStdString();
        // Looks at the whole output, so a control character that slips through in some other field
        // is caught too. Tab and newline are the exceptions because they separate fields and rows.
        for (const QChar ch : r.out)
            EXPECT_TRUE(ch == u'\t' || ch == u'\n' || ch.category() != QChar::Other_Control)
                << c.args.join(u' ').toStdString() << ": U+" << std::hex << int(ch.unicode());
    }
    // Messages that quote stored text go the same way.
    const Outcome dismissed = run({u"employee"_s, u"dismiss"_s, id});
    EXPECT_TRUE(dismissed.out.startsWith(u"Иванов\\Ян Иван\\x7f уволен(а) "_s)) << dismissed.out.toStdString();
}

TEST_F(CliFixture, FailuresAndUsageErrors) {
    // Exit code 2 stands for a command line that cannot be accepted, and its message ends with the
    // pointer to --help. Code 1 stands for a well-formed command that could not do its work, and
    // its message has no such pointer. Scripts can tell the two apart by the code alone.
    struct Case {
        QStringList args;
        int code;
        QString err;
    } cases[] = {
        {{}, 2, u"Не указана команда. Справка: tolvik --help\n"_s},
        {{u"lisst"_s}, 2, u"Нет такой команды «lisst». Справка: tolvik --help\n"_s},
        {{u"list"_s, u"--date"_s, u"31.02.2025"_s}, 2, u"Такой даты нет: «31.02.2025». Справка: tolvik --help\n"_s},
        {{u"list"_s, u"--date"_s, u"31-й"_s},
         2,
         u"Не понятна дата «31-й»: нужна в виде ДД.ММ.ГГГГ. Справка: tolvik --help\n"_s},
        {{u"list"_s, u"-o"_s, u"x"_s}, 2, u"Параметр «-o» не подходит к команде «list». Справка: tolvik --help\n"_s},
        {{u"list"_s, u"--verbose"_s}, 2, u"Неизвестный параметр «--verbose». Справка: tolvik --help\n"_s},
        {{u"export"_s, u"plan"_s}, 1, u"Сначала добавьте сотрудников.\n"_s},
        {{u"export"_s, u"pdf"_s},
         2,
         u"Нет такого вида файла «pdf». Нужно так: tolvik export "
         u"csv|ics|journal|plan|admission|list-xlsx|matrix-xlsx|matrix-pdf [-o ПУТЬ] [--date ДД.ММ.ГГГГ] "
         u"[--department ПОДРАЗДЕЛЕНИЕ] [--dismissed] Справка: tolvik --help\n"_s},
        {{u"backup"_s, u"restore"_s, u"x.json"_s},
         2,
         u"Укажите одно из двух: --replace (заменить данные) или --merge (добавить). Справка: tolvik --help\n"_s},
        {{u"import"_s, u"missing.csv"_s}, 1, u"Не удалось открыть файл «missing.csv».\n"_s},
        {{u"export"_s, u"ics"_s}, 1, u"Нет требований со сроком — добавлять в календарь нечего.\n"_s},
        {{u"backup"_s, u"restore"_s, u"other.json"_s, u"--merge"_s},
         1,
         u"Не удалось прочитать файл: Файл создан другой программой.\n"_s},
        {{u"backup"_s, u"restore"_s, u"broken.json"_s, u"--merge"_s},
         1,
         u"Не удалось прочитать файл: Ошибка JSON в строке 2, столбце 1: нет запятой или «}».\n"_s},
    };
    // The folder has to exist, though empty: reading commands refuse a missing one with a message
    // of their own, which would hide messages such as «Сначала добавьте сотрудников.».
    ASSERT_TRUE(QDir().mkpath(data));
    QFile other(work.file(u"other.json"_s));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // Valid JSON that names another application, so the refusal comes from the check of whose file
    // it is and not from the parser.
    other.write(R"({"app": "lirva"})");
    other.close();
    QFile broken(work.file(u"broken.json"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"app\": \"tolvik\"\n");
    broken.close();

    for (const Case& c : cases) {
        // --data-dir is appended to every case, so the first one, with no arguments of its own,
        // still checks that options without a command are refused.
        const Outcome r = runTolvik(QStringList(c.args) << u"--data-dir"_s << data, work.path());
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(u' ').toStdString();
    }
    const Outcome help = runTolvik({u"--help"_s}, work.path());
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains(u"tolvik backup restore ПУТЬ --replace|--merge"_s));
}

// `--help` after a command's words prints the usage of the commands they name, and only theirs.
TEST_F(CliFixture, HelpOfOneCommand) {
    const Outcome restore = runTolvik({u"backup"_s, u"restore"_s, u"--help"_s}, work.path());
    EXPECT_EQ(restore.code, 0);
    EXPECT_EQ(restore.err, QString());
    EXPECT_EQ(restore.out, u"Использование:\n"
                           u"  tolvik backup restore ПУТЬ --replace|--merge\n"
                           u"      Загрузить копию: заменить ею текущие данные или добавить её сотрудников к ним.\n"_s);
    // `shown` must appear in the help and `notShown` must not; the second is what proves that the
    // usage was narrowed down to the named commands. A single word such as «export» selects
    // several usages, two words select fewer.
    struct Case {
        QStringList args;
        QStringList shown;
        QString notShown;
    } cases[] = {
        {{u"session"_s, u"add"_s, u"--help"_s},
         {u"  tolvik session add --date ДД.ММ.ГГГГ --program ПРОГРАММА"_s, u"  tolvik session add --briefing"_s},
         u"tolvik session list"_s},
        {{u"export"_s, u"-h"_s}, {u"  tolvik export registry"_s, u"  tolvik export briefing-journal"_s}, u"tolvik list"_s},
        {{u"export"_s, u"referrals"_s, u"--help"_s},
         {u"  tolvik export medical-list|referrals --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ [--csv] [-o ПУТЬ]\n"_s},
         u"tolvik export registry"_s},
        {{u"list"_s, u"--help"_s}, {u"  tolvik list [--date ДД.ММ.ГГГГ]"_s}, u"tolvik import"_s},
        // A word that names no command: the whole help, as before.
        {{u"lisst"_s, u"--help"_s}, {u"tolvik list"_s, u"Код выхода:"_s}, u"tolvik lisst"_s},
    };
    for (const Case& c : cases) {
        const Outcome r = runTolvik(c.args, work.path());
        const std::string line = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.code, 0) << line;
        // Two openings are allowed because the last case asks for the whole help while the others
        // ask for selected usages.
        EXPECT_TRUE(r.out.startsWith(u"Использование:\n"_s) || r.out.startsWith(u"tolvik — "_s)) << line;
        for (const QString& text : c.shown)
            EXPECT_TRUE(r.out.contains(text)) << line << ": " << text.toStdString();
        EXPECT_FALSE(r.out.contains(c.notShown)) << line;
    }
}

// Which command a line names decides the options it takes, and whether its words or its options are checked first.
TEST_F(CliFixture, OptionsUnderACommand) {
    // When both the words and the options are wrong, the words are reported first: «org show extra
    // --inn 1» gets the usage line, while «org show --inn 1» gets the complaint about --inn. `err`
    // leaves out the --help pointer that all cases share; it is added in the comparison.
    struct Case {
        QStringList args;
        QString err;
    } cases[] = {
        {{u"export"_s, u"registry"_s, u"--verbose"_s}, u"Неизвестный параметр «--verbose»."_s},
        {{u"session"_s, u"add"_s, u"--sheet"_s, u"1"_s}, u"Параметр «--sheet» не подходит к команде «session add»."_s},
        {{u"session"_s, u"add"_s, u"--briefing"_s, u"primary"_s, u"--program"_s, u"1"_s},
         u"Параметр «--program» не подходит к команде «session add --briefing»."_s},
        {{u"export"_s, u"referrals"_s, u"--csv"_s}, u"Параметр «--csv» не подходит к команде «export referrals»."_s},
        {{u"export"_s, u"matrix-pdf"_s, u"--dismissed"_s},
         u"Параметр «--dismissed» не подходит к команде «export matrix-pdf»."_s},
        {{u"export"_s, u"referrals"_s, u"--from"_s, u"01.01.2025"_s, u"--to"_s, u"02.01.2025"_s, u"x"_s},
         u"Нужно так: tolvik export referrals --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ [-o ПУТЬ]"_s},
        {{u"export"_s, u"csv"_s, u"extra"_s, u"--sheet"_s, u"1"_s},
         u"Нужно так: tolvik export csv|ics|journal|plan|admission|list-xlsx|matrix-xlsx|matrix-pdf [-o ПУТЬ] "
         u"[--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s},
        {{u"org"_s, u"show"_s, u"extra"_s, u"--inn"_s, u"1"_s},
         u"Нужно так: tolvik org show или tolvik org set --inn И --name Н …"_s},
        {{u"org"_s, u"show"_s, u"--inn"_s, u"1"_s}, u"Параметр «--inn» не подходит к команде «org show»."_s},
        {{u"employee"_s, u"restore"_s, u"x"_s, u"--date"_s, u"01.01.2025"_s},
         u"Параметр «--date» не подходит к команде «employee restore»."_s},
    };
    for (const Case& c : cases) {
        const Outcome r = runTolvik(QStringList(c.args) << u"--data-dir"_s << data, work.path());
        EXPECT_EQ(r.code, 2) << c.args.join(u' ').toStdString();
        EXPECT_EQ(r.err, c.err + u" Справка: tolvik --help\n"_s) << c.args.join(u' ').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(data)); // none of them opened the data folder
}

TEST_F(CliFixture, WritingRespectsTheDataLock) {
    importFixture();
    // `running` must stay alive until the end of the test, since it is what holds the folder
    // against the second process.
    AppStore running(data); // the program, open on the same folder
    running.load();
    // Without this check the refusal below could have some other cause than the lock held here.
    ASSERT_TRUE(running.canWrite());

    const Outcome r = runTolvik(
        {u"import"_s, QStringLiteral(TOLVIK_FIXTURES "/staff_cp1251.csv"), u"--data-dir"_s, data}, work.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(u"Не удалось сохранить: "_s)) << r.err.toStdString();
    // One newline means the reason fits on a single line of stderr.
    EXPECT_EQ(r.err.count(u'\n'), 1);
    // Reading still works, and nothing was added behind the program's back.
    const Outcome list = runTolvik({u"list"_s, u"--data-dir"_s, data}, work.path());
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out.count(u'\n'), 2);
}

// A mistyped folder must not read as an empty list that was exported successfully. Commands that write make it.
TEST_F(CliFixture, ReadingCommandsRefuseAMissingDataFolder) {
    // The parent folders are missing too, so the check for «no» below also catches a command that
    // creates only part of the path.
    const QString missing = work.file(u"no/such/dir"_s);
    const QStringList commands[] = {
        {u"list"_s}, {u"export"_s, u"csv"_s, u"-o"_s, u"list.csv"_s}, {u"backup"_s, u"save"_s, u"copy.json"_s}};
    for (const QStringList& command : commands) {
        // Here the option stands before the command's words, which must be accepted as well.
        const Outcome r = runTolvik(QStringList{u"--data-dir"_s, missing} + command, work.path());
        EXPECT_EQ(r.code, 1) << command.join(u' ').toStdString();
        EXPECT_EQ(r.err, u"Папка данных не найдена: "_s + QDir::toNativeSeparators(missing) + u'\n');
        EXPECT_EQ(r.out, QString());
    }
    EXPECT_FALSE(QFileInfo::exists(work.file(u"no"_s)));
    // The refusal has to come before the output is opened; otherwise an empty list.csv or
    // copy.json would be left behind.
    EXPECT_FALSE(QFileInfo::exists(work.file(u"list.csv"_s)));
    EXPECT_FALSE(QFileInfo::exists(work.file(u"copy.json"_s)));
}

// An output goes into a plain file or nowhere: never in place of a device, a pipe or a folder, and never into the
// data folder, where it could replace the data itself.
TEST_F(CliFixture, OutputOnlyIntoPlainFilesOutsideTheDataFolder) {
    importFixture();
    const QString native = QDir::toNativeSeparators(data);
    const QString notPlain = u"» — не обычный файл (папка, устройство или канал); укажите путь к файлу.\n"_s;
    struct Case {
        QStringList args;
        QString err;
    };
    // The three fixed cases are the database itself, a path that leaves the data folder and comes
    // back through «..», and the folder itself. The second shows that the place is judged by where
    // the path leads, while the message quotes the path as it was given. A vector is used because
    // the special files are known only at run time.
    std::vector<Case> cases = {
        {{u"export"_s, u"csv"_s, u"-o"_s, data + u"/tolvik.sqlite3"_s},
         u"Не удалось сохранить: «"_s + native + QDir::separator() +
             u"tolvik.sqlite3» — в папке данных Толвика; сохраните файл в другую папку.\n"_s},
        {{u"backup"_s, u"save"_s, data + u"/../data/copy.json"_s},
         u"Не удалось сохранить копию: «"_s + QDir::toNativeSeparators(data + u"/../data/copy.json"_s) +
             u"» — в папке данных Толвика; сохраните файл в другую папку.\n"_s},
        {{u"export"_s, u"ics"_s, u"-o"_s, data}, u"Не удалось сохранить: «"_s + native + notPlain},
    };
    const QStringList special = test::makeSpecialFiles(work.path());
#if !defined(Q_OS_WIN) // named pipes and device files are Unix's; Windows has neither in its file system
    ASSERT_FALSE(special.isEmpty()) << "no named pipe could be made";
#endif
    for (const QString& path : special) {
        cases.push_back({{u"export"_s, u"csv"_s, u"-o"_s, path}, u"Не удалось сохранить: «"_s + path + notPlain});
        cases.push_back({{u"backup"_s, u"save"_s, path}, u"Не удалось сохранить копию: «"_s + path + notPlain});
    }
    // Read after the import and before the refused commands, so the comparison below shows that
    // not one byte of the database changed.
    const QByteArray database = fileBytes(data + u"/tolvik.sqlite3"_s);
    for (const Case& c : cases) {
        const Outcome r = runTolvik(QStringList(c.args) << u"--data-dir"_s << data, work.path());
        EXPECT_EQ(r.code, 1) << c.args.join(u' ').toStdString();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, QString());
    }
    EXPECT_EQ(fileBytes(data + u"/tolvik.sqlite3"_s), database);
    // The database must be the only file in the folder: no copy.json and no leftover temporary
    // file from a refused save.
    EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList{u"tolvik.sqlite3"_s});
    // If an output had been put in place of a pipe, the path would now be a plain file.
    for (const QString& path : special)
        EXPECT_FALSE(QFileInfo(path).isFile()) << path.toStdString();
    const Outcome list = runTolvik({u"list"_s, u"--data-dir"_s, data}, work.path());
    EXPECT_EQ(list.out.count(u'\n'), 2);
}

// "-" is standard output for a copy, as it is standard input for a restore: the copy alone goes down the pipe,
// what is said about it goes to stderr, and standard input is not touched.
TEST_F(CliFixture, BackupToStandardOutput) {
    importFixture();
    const Outcome save = runTolvik({u"backup"_s, u"save"_s, u"-"_s, u"--data-dir"_s, data}, work.path(), "{}");
    ASSERT_EQ(save.code, 0) << save.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work.file(u"-"_s)));
    // Standard output has to parse as a backup by itself, so a message mixed into it would spoil
    // the copy. The summary computed from the parsed copy is then what stderr must hold.
    const BackupData copy = Backup::parseBytes(save.out.toUtf8(), day(2025, 10, 17));
    EXPECT_EQ(copy.employees.size(), 2u);
    EXPECT_EQ(save.err, copy.summary() + u'\n');

    const Outcome restore = runTolvik({u"backup"_s, u"restore"_s, u"-"_s, u"--replace"_s, u"--data-dir"_s, fresh},
                                      work.path(), save.out.toUtf8());
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    EXPECT_EQ(runTolvik({u"list"_s, u"--data-dir"_s, fresh}, work.path()).out,
              runTolvik({u"list"_s, u"--data-dir"_s, data}, work.path()).out);
}

// Part of the stored data cannot be read: every command says so on stderr and keeps its exit code, the copy is
// kept once, and restoring it brings the data back whole.
TEST_F(CliFixture, DamagedDataIsToldAndItsCopyRestores) {
    ASSERT_TRUE(QDir().mkpath(data));
    // Writes the stored record directly, bypassing the program's own checks. In item 2
    // periodMonths is a list instead of a number, which makes it unreadable. Item 3 is sound, but
    // loading stops at the bad one: 1 requirement is loaded, while the copy takes both readable
    // ones, 1 and 3. That is why the message below counts 1 and then 2.
    openRecordFile(data + u"/tolvik.sqlite3"_s)
        ->writeAll({{u"lirva.data.v1"_s, QByteArray(R"({"employees":[{"id":"a","name":"Иванов Иван"}],"items":[
                         {"id":"1","employeeId":"a","title":"Медосмотр","passedAt":"2025-01-10T00:00:00.000","periodMonths":12},
                         {"id":"2","employeeId":"a","title":"СИЗ","periodMonths":[12]},
                         {"id":"3","employeeId":"a","title":"Инструктаж","passedAt":"2025-04-01T00:00:00.000","periodMonths":6}]})")}});
    QString copy;
    // Three runs, because the damage stays in the folder: each run has to repeat the full message
    // and name the same copy, and the number of unreadable-*.json files must stay at one instead
    // of growing with each run.
    for (int run = 0; run < 3; ++run) {
        const Outcome list = runTolvik({u"list"_s, u"--data-dir"_s, data, u"--date"_s, u"17.10.2025"_s}, work.path());
        EXPECT_EQ(list.code, 0);
        // Only item 1 is listed. It is due on 10.01.2026, which is 14 + 30 + 31 + 10 = 85 days
        // after 17.10.2025.
        EXPECT_EQ(list.out, u"Иванов Иван\tМедосмотр\t10.01.2025\t1 год\t10.01.2026\t85\tв порядке\n"_s);
        const QStringList kept = QDir(data).entryList({u"unreadable-*.json"_s}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        copy = QDir::toNativeSeparators(QDir(data).absoluteFilePath(kept[0]));
        EXPECT_EQ(list.err,
                  u"Часть сохранённых данных не удалось прочитать: загружено сотрудников — 1, требований — 1. "
                  u"Всё, что удалось прочитать (сотрудников — 1, требований — 2), сохранено в резервную "
                  u"копию: "_s +
                      copy + u"\nВернуть их: tolvik backup restore \""_s + copy +
                      u"\" --replace (текущие данные заменятся содержимым копии).\n"_s);
    }
    const Outcome csv = runTolvik({u"export"_s, u"csv"_s, u"-o"_s, u"list.csv"_s, u"--data-dir"_s, data}, work.path());
    EXPECT_EQ(csv.code, 0);
    EXPECT_TRUE(csv.err.startsWith(u"Часть сохранённых данных не удалось прочитать"_s));

    // Follows the advice printed on stderr: the copy lies inside the data folder and replaces the
    // damaged data of that same folder. Reading from there is allowed, unlike writing an output
    // there.
    const Outcome restore =
        runTolvik({u"backup"_s, u"restore"_s, copy, u"--replace"_s, u"--data-dir"_s, data}, work.path());
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    EXPECT_TRUE(restore.out.startsWith(u"сотрудников: 1, требований: 2, копия от "_s)) << restore.out.toStdString();
    EXPECT_TRUE(restore.out.contains(u", нечитаемых записей (в данные не войдут): 1\n"_s));
    const Outcome list = runTolvik({u"list"_s, u"--data-dir"_s, data, u"--date"_s, u"17.10.2025"_s}, work.path());
    // An empty stderr shows that the damaged record is gone. Two rows remain of the three items:
    // item 3 is back, and the unreadable item 2 was only counted in the restore's summary.
    EXPECT_EQ(list.err, QString());
    EXPECT_EQ(list.out.count(u'\n'), 2);
}
