// One person changed from the command line reads that person, not the whole organisation: what it does read and
// cannot is said as every command says it, and the commands that read everything still say what they cannot read.
#include "cli_support.h"

#include <QDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tolvik::test;
using namespace Qt::StringLiterals;

namespace {

// One person's row no longer reads: a date that is no text, as another program might leave it.
void spoilRowOf(const QString& data, const QString& name) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(data).filePath(u"tolvik.sqlite3"_s).toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql =
        "UPDATE employees SET json = json_set(json, '$.birthDate', 12) WHERE json LIKE '%" + name.toUtf8() + "\"%'";
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
}

TEST_F(CliFixture, AnEditSaysWhatItReadsAndCannotAndListStillSaysEverything) {
    const QByteArray staff = u"ФИО;Должность;СНИЛС\n"
                             u"Иванов Иван;Слесарь;112-233-445 95\n"
                             u"Петров Пётр;Слесарь;\n"
                             u"Сидоров Семён;Токарь;\n"_s.toUtf8();
    ASSERT_EQ(runTolvik({u"import"_s, u"-"_s, u"--data-dir"_s, data}, work.path(), staff).code, 0);
    const auto run = [&](QStringList args) {
        args << u"--data-dir"_s << data;
        return runTolvik(args, work.path());
    };
    const QStringList lines = run({u"employee"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    const QString petrov = lines[1].section(u'\t', 0, 0), sidorov = lines[2].section(u'\t', 0, 0);
    const QString unreadNotice = u"Часть сохранённых данных не удалось прочитать"_s;

    // The person edited does not read: said as `list` says it, and the person is not there to change.
    spoilRowOf(data, u"Петров Пётр"_s);
    const Outcome listed = run({u"list"_s});
    ASSERT_TRUE(listed.err.startsWith(unreadNotice)) << listed.err.toStdString();
    const Outcome edited = run({u"employee"_s, u"set"_s, petrov, u"--department"_s, u"Склад"_s});
    EXPECT_EQ(edited.code, 1);
    EXPECT_EQ(edited.err, listed.err + u"Сотрудник «"_s + petrov + u"» не найден.\n"_s);

    // Another person named by id reads alone: the row it never read is neither said nor dropped, and `list` still
    // says it.
    Outcome r = run({u"employee"_s, u"set"_s, sidorov, u"--department"_s, u"Склад"_s});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(r.out, u"Сохранено: Сидоров Семён\n"_s);
    const Outcome stillListed = run({u"list"_s});
    EXPECT_TRUE(stillListed.err.startsWith(unreadNotice)) << stillListed.err.toStdString();

    // A SNILS somebody holds is refused whoever was read; a name is matched against everybody, so the row that does
    // not read is said, and the save drops it, as a save after reading everything does.
    r = run({u"employee"_s, u"set"_s, sidorov, u"--snils"_s, u"11223344595"_s});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, u"Сидоров Семён: СНИЛС 112-233-445 95 уже указан у сотрудника «Иванов Иван».\n"_s);
    r = run({u"employee"_s, u"dismiss"_s, u"сидоров  семён"_s, u"--date"_s, u"01.02.2020"_s});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, stillListed.err);
    EXPECT_EQ(r.out, u"Сидоров Семён уволен(а) 01.02.2020 и перенесён(а) в архив.\n"_s);
    r = run({u"employee"_s, u"list"_s, u"--dismissed"_s});
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(r.out,
              lines[0] + u'\n' + sidorov + u"\tСидоров Семён\tТокарь\tСклад\t\t\t\t\t01.02.2020\t\t\t\t\t\t\n"_s);
    ASSERT_EQ(run({u"employee"_s, u"restore"_s, sidorov}).code, 0);
    EXPECT_EQ(run({u"employee"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts).value(1),
              sidorov + u"\tСидоров Семён\tТокарь\tСклад\t\t\t\t\t\t\t\t\t\t\t"_s);
}

} // namespace
