// Protective equipment from the command line: norms set and listed, issues to several people at once, returns, the
// due lines, and the mistakes refused before anything is written.
#include "cli/cli_support.h"
#include "domain/ppe.h"
#include "formats/xlsx_reader.h"
#include "store/store.h"
#include "support/openpyxl_read.h"
#include "support/pdf_tools.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace Qt::StringLiterals;

namespace {

const QString kSuit = u"Костюм для защиты от общих производственных загрязнений"_s;
const QString kBoots = u"Ботинки кожаные"_s;

struct PpeCli : CliFixture {
    QString ivanov, petrov;

    void SetUp() override {
        const QByteArray staff = u"ФИО;Должность;Подразделение;Рост;Размер одежды;Размер обуви\n"
                                 u"Иванов Иван;Слесарь;Цех 1;182;52-54;42\n"
                                 u"Петров Пётр;Слесарь;Цех 1;176;50;43\n"
                                 u"Сидорова Анна;Кладовщик;Склад;;;\n"_s.toUtf8();
        const Outcome imported = run({u"import"_s, u"-"_s}, staff);
        ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
        const QStringList people = run({u"employee"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(people.size(), 3);
        ivanov = people[0].section(u'\t', 0, 0);
        petrov = people[1].section(u'\t', 0, 0);
    }

    Outcome run(QStringList args, const QByteArray& input = {}) {
        args << u"--data-dir"_s << data;
        return runTolvik(args, work.path(), input);
    }

    // The person as the data folder holds them now.
    EmployeePtr employeeNamed(const QString& name) const {
        AppStore store(data);
        store.load();
        for (const EmployeePtr& e : store.employees())
            if (e->name == name)
                return e;
        return nullptr;
    }

    // The suit and the boots in the fitters' norm.
    void setNorm() {
        for (const QStringList& args : {QStringList{u"--item"_s, kSuit, u"--kind"_s, u"одежда"_s, u"--point"_s,
                                                    u"п. 12"_s, u"--quantity"_s, u"1"_s, u"--period"_s, u"12"_s},
                                        // «до износа» typed without quotes.
                                        QStringList{u"--item"_s, kBoots, u"--kind"_s, u"обувь"_s, u"--unit"_s, u"пар"_s,
                                                    u"--quantity"_s, u"1"_s, u"--period"_s, u"до"_s, u"износа"_s}}) {
            const Outcome r = run(QStringList{u"ppe"_s, u"norm"_s, u"set"_s, u"--position"_s, u"Слесарь"_s} + args);
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
        }
    }
};

} // namespace

// A norm is made by its first item, takes more, and an item set again replaces its line, keeping what was left out.
TEST_F(PpeCli, NormsAreSetItemByItemAndListed) {
    setNorm();
    const Outcome replaced = run({u"ppe"_s, u"norm"_s, u"set"_s, u"--position"_s, u"слесарь"_s, u"--item"_s,
                                  u"КОСТЮМ для защиты от общих производственных загрязнений"_s, u"--kind"_s,
                                  u"одежда"_s, u"--quantity"_s, u"2"_s, u"--period"_s, u"24"_s});
    ASSERT_EQ(replaced.code, 0) << replaced.err.toStdString();
    EXPECT_EQ(replaced.out, u"Норма выдачи «Слесарь»: «КОСТЮМ для защиты от общих производственных загрязнений» — "_s +
                                ppeNormText(2, u"шт."_s, 24) + u"; строк в норме: 2.\n"_s);
    // Another department's norm for the same position is a set of its own.
    ASSERT_EQ(run({u"ppe"_s, u"norm"_s, u"set"_s, u"--position"_s, u"Слесарь"_s, u"--department"_s, u"Цех 2"_s,
                   u"--item"_s, kBoots, u"--kind"_s, u"обувь"_s, u"--quantity"_s, u"1"_s, u"--period"_s, u"12"_s})
                  .code,
              0);
    ASSERT_EQ(run({u"ppe"_s, u"norm"_s, u"set"_s, u"--position"_s, u"Кладовщик"_s, u"--item"_s, u"Халат"_s, u"--kind"_s,
                   u"одежда"_s, u"--quantity"_s, u"1"_s, u"--period"_s, u"12"_s})
                  .code,
              0);

    const Outcome list = run({u"ppe"_s, u"norm"_s, u"list"_s, u"--position"_s, u"СЛЕСАРЬ"_s});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << list.out.toStdString();
    for (QString& line : lines)
        line = line.section(u'\t', 1); // the set's id aside
    EXPECT_EQ(lines, (QStringList{
                         u"Слесарь\t\tКОСТЮМ для защиты от общих производственных загрязнений\tп. 12\tодежда\t"_s +
                             ppeNormText(2, u"шт."_s, 24) + u'\t',
                         u"Слесарь\t\t"_s + kBoots + u"\t\tобувь\t"_s + ppeNormText(1, u"пар"_s, kUntilWornOut) + u'\t',
                         u"Слесарь\tЦех 2\t"_s + kBoots + u"\t\tобувь\t"_s + ppeNormText(1, u"шт."_s, 12) + u'\t',
                     }));
    EXPECT_EQ(run({u"ppe"_s, u"norm"_s, u"list"_s}).out.count(u'\n'), 4);

    const struct {
        QStringList args;
        int code;
        QString says;
    } refused[] = {
        {{u"--item"_s, u"Каска"_s, u"--kind"_s, u"скафандр"_s, u"--quantity"_s, u"1"_s, u"--period"_s, u"12"_s},
         2,
         u"Нет вида СИЗ «скафандр»"_s},
        {{u"--item"_s, u"Каска"_s, u"--kind"_s, u"голова"_s, u"--quantity"_s, u"1"_s, u"--period"_s, u"вечно"_s},
         2,
         u"Не понятен срок носки «вечно»"_s},
        {{u"--item"_s, u"Каска"_s, u"--kind"_s, u"голова"_s, u"--quantity"_s, u"0"_s, u"--period"_s, u"12"_s},
         2,
         u"Не понятно количество «0»"_s},
        {{u"--item"_s, u"Каска"_s, u"--kind"_s, u"голова"_s, u"--period"_s, u"12"_s}, 2, u"Укажите количество"_s},
    };
    for (const auto& c : refused) {
        const Outcome r = run(QStringList{u"ppe"_s, u"norm"_s, u"set"_s, u"--position"_s, u"Слесарь"_s} + c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    EXPECT_EQ(run({u"ppe"_s, u"norm"_s, u"list"_s}).out.count(u'\n'), 4); // nothing added
}

// One command issues to two people, each in their own size; the due lines follow the issues, a return brings the
// replacement forward to its day, and the ids listed are the ones a return takes.
TEST_F(PpeCli, IssuesToSeveralPeopleReturnsAndTheDueLines) {
    setNorm();
    const Outcome issued =
        run({u"ppe"_s, u"issue"_s, u"--date"_s, u"10.03.2026"_s, u"--item"_s,
             u"костюм для защиты от общих производственных загрязнений"_s, u"--quantity"_s, u"1"_s, u"--model"_s,
             u"Техник"_s, u"--marking"_s, u"ЗМи"_s, u"--marking"_s, u"Ми"_s, u"--to"_s, u"иванов  иван"_s, petrov});
    ASSERT_EQ(issued.code, 0) << issued.err.toStdString();
    EXPECT_TRUE(
        issued.out.startsWith(u"Выдача записана: «"_s + kSuit + u"», 1 шт. каждому, сотрудников: 2. Записи: "_s))
        << issued.out.toStdString();
    // Not in the norm: the kind and the period come from the command.
    const Outcome gloves = run({u"ppe"_s, u"issue"_s, u"--date"_s, u"11.03.2026"_s, u"--item"_s, u"Перчатки"_s,
                                u"--kind"_s, u"руки"_s, u"--period"_s, u"1"_s, u"--quantity"_s, u"12"_s, u"--unit"_s,
                                u"пар"_s, u"--size"_s, u"9"_s, u"--to"_s, ivanov});
    ASSERT_EQ(gloves.code, 0) << gloves.err.toStdString();

    QString suitIssue;
    {
        AppStore store(data);
        store.load();
        ASSERT_EQ(store.ppeIssues().size(), 3u);
        for (const PpeIssuePtr& i : store.ppeIssues()) {
            if (i->item != kSuit)
                continue;
            const Employee& e = *store.employee(i->employeeId);
            EXPECT_EQ(i->kind, PpeKind::clothing);
            EXPECT_EQ(i->periodMonths, 12);
            EXPECT_EQ(i->model, u"Техник"_s);
            EXPECT_EQ(i->markings, (QStringList{u"ЗМи"_s, u"Ми"_s}));
            EXPECT_EQ(i->size, ppeSizeFor(e, PpeKind::clothing));
            EXPECT_TRUE(i->size.contains(e.clothingSize)) << i->size.toStdString();
            if (e.id == ivanov)
                suitIssue = i->id;
        }
    }
    ASSERT_FALSE(suitIssue.isEmpty());

    const auto personList = [&](const QString& who, const QString& day) {
        const Outcome r = run({u"ppe"_s, u"list"_s, who, u"--date"_s, day});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.split(u'\n', Qt::SkipEmptyParts);
    };
    QStringList lines = personList(u"Иванов Иван"_s, u"20.03.2026"_s);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    const QString suitNorm = u"Норма\t"_s + kSuit + u'\t' + ppeNormText(1, u"шт."_s, 12) + u"\t52-54"_s;
    EXPECT_TRUE(lines[0].startsWith(suitNorm)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(u"\t10.03.2026\t10.03.2027\t355\tв порядке"_s)) << lines[0].toStdString();
    EXPECT_EQ(lines[1], u"Норма\t"_s + kBoots + u'\t' + ppeNormText(1, u"пар"_s, kUntilWornOut) +
                            u"\t42\t\tне выдано\t\tне выдано"_s);
    EXPECT_TRUE(lines[2].startsWith(u"Выдача\t"_s + suitIssue + u"\t10.03.2026\t"_s + kSuit + u"\t1\tшт.\t"_s))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(u"\t10.03.2027\t1"_s)) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(u"\t11.03.2026\tПерчатки\t12\tпар\t9\t"_s)) << lines[3].toStdString();

    // The suit comes back worn out: nothing is held, and it is due on the day it came back.
    const Outcome returned = run({u"ppe"_s, u"return"_s, u"--to"_s, u"Иванов Иван"_s, u"--item"_s, kSuit, u"--date"_s,
                                  u"15.03.2026"_s, u"--reason"_s, u"износ"_s});
    ASSERT_EQ(returned.code, 0) << returned.err.toStdString();
    EXPECT_TRUE(returned.out.endsWith(u". «"_s + kSuit + u"» — 1 шт., на руках осталось: 0.\n"_s))
        << returned.out.toStdString();
    const QString returnId = returned.out.section(u"Возврат записан: "_s, 1).section(u'.', 0, 0);
    lines = personList(ivanov, u"20.03.2026"_s);
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(u"\t10.03.2026\t15.03.2026\t-5\tпросрочено"_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].endsWith(u"\t10.03.2027\t0"_s)) << lines[2].toStdString();
    EXPECT_EQ(lines[4], u"Возврат\t"_s + returnId + u"\t15.03.2026\t"_s + kSuit + u"\t1\tизнос\t"_s + suitIssue);

    // Everyone: the fitters' norm lines, the storekeeper has no norm.
    const Outcome everyone = run({u"ppe"_s, u"list"_s, u"--date"_s, u"20.03.2026"_s});
    ASSERT_EQ(everyone.code, 0) << everyone.err.toStdString();
    lines = everyone.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << everyone.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"Иванов Иван\t"_s + kSuit + u'\t'));
    EXPECT_TRUE(lines[3].startsWith(u"Петров Пётр\t"_s + kBoots + u'\t'));
    EXPECT_TRUE(lines[2].endsWith(u"\t10.03.2026\t10.03.2027\t355\tв порядке"_s)) << lines[2].toStdString();
    EXPECT_EQ(run({u"ppe"_s, u"list"_s, u"--department"_s, u"Склад"_s}).out, QString());

    // Part of the other suit by the issue's id.
    QString petrovIssue;
    for (const QString& line : personList(petrov, u"20.03.2026"_s))
        if (line.startsWith(u"Выдача\t"_s))
            petrovIssue = line.section(u'\t', 1, 1);
    const Outcome partial =
        run({u"ppe"_s, u"return"_s, u"--issue"_s, petrovIssue, u"--date"_s, u"16.03.2026"_s, u"--quantity"_s, u"1"_s});
    ASSERT_EQ(partial.code, 0) << partial.err.toStdString();
}

// Mistakes are refused with the reason, and nothing is recorded.
TEST_F(PpeCli, MistakesAreRefusedBeforeAnythingIsWritten) {
    setNorm();
    const QStringList issue{u"ppe"_s,    u"issue"_s, u"--date"_s,     u"10.03.2026"_s,
                            u"--item"_s, kSuit,      u"--quantity"_s, u"1"_s};
    const struct {
        QStringList args;
        int code;
        QString says;
    } refused[] = {
        {{u"ppe"_s, u"issue"_s, u"--date"_s, u"10.03.2026"_s, u"--item"_s, u"Каска"_s, u"--quantity"_s, u"1"_s,
          u"--to"_s, ivanov},
         1,
         u"«Каска» нет в норме выдачи для «Иванов Иван»: укажите вид (--kind) и срок носки (--period).\n"_s},
        {{u"ppe"_s, u"issue"_s, u"--date"_s, u"10.03.2026"_s, u"--item"_s, u"Каска"_s, u"--kind"_s, u"голова"_s,
          u"--quantity"_s, u"1"_s, u"--to"_s, ivanov},
         1,
         u"«Каска» нет в норме выдачи для «Иванов Иван»"_s},
        {{u"ppe"_s, u"issue"_s, u"--date"_s, u"31.02.2026"_s, u"--item"_s, kSuit, u"--quantity"_s, u"1"_s, u"--to"_s,
          ivanov},
         2,
         u"Такой даты нет: «31.02.2026»."_s},
        {{u"ppe"_s, u"issue"_s, u"--date"_s, u"10-марта"_s, u"--item"_s, kSuit, u"--quantity"_s, u"1"_s, u"--to"_s,
          ivanov},
         2,
         u"Не понятна дата «10-марта»: нужна в виде ДД.ММ.ГГГГ."_s},
        {issue + QStringList{u"--to"_s, ivanov, u"Никто Никтович"_s}, 1, u"Сотрудник «Никто Никтович» не найден.\n"_s},
        {issue + QStringList{u"--to"_s, ivanov, u"Иванов Иван"_s}, 1, u"Сотрудник «Иванов Иван» указан дважды.\n"_s},
        {issue, 2, u"Укажите, кому выдано: --to ФИО|ID...."_s},
        {issue + QStringList{u"--document-date"_s, u"10.03.2026"_s, u"--to"_s, ivanov}, 2,
         u"только вместе с его номером"_s},
        {issue + QStringList{u"--reason"_s, u"износ"_s, u"--to"_s, ivanov}, 2,
         u"Параметр «--reason» не подходит к команде «ppe issue»."_s},
        {{u"ppe"_s, u"return"_s, u"--to"_s, ivanov, u"--item"_s, kSuit, u"--date"_s, u"15.03.2026"_s},
         1,
         u"У «Иванов Иван» нет на руках «"_s + kSuit + u"».\n"_s},
        {{u"ppe"_s, u"return"_s, u"--issue"_s, u"нет-такой"_s, u"--date"_s, u"15.03.2026"_s},
         1,
         u"Нет выдачи «нет-такой»"_s},
        {{u"ppe"_s, u"return"_s, u"--issue"_s, u"x"_s, u"--to"_s, ivanov, u"--item"_s, kSuit, u"--date"_s,
          u"15.03.2026"_s},
         2,
         u"Укажите выдачу: --issue ID или --to ФИО|ID --item НАЗВАНИЕ."_s},
        {{u"ppe"_s, u"list"_s, u"Никто"_s}, 1, u"Сотрудник «Никто» не найден.\n"_s},
        {{u"ppe"_s, u"norm"_s}, 2, u"Нужно так: tolvik ppe norm list|set|import"_s},
        {{u"ppe"_s, u"list"_s, ivanov, u"лишнее"_s}, 2, u"Нужно так: tolvik ppe list [ID|ФИО] [--date ДД.ММ.ГГГГ]"_s},
    };
    for (const auto& c : refused) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << c.args.join(u' ').toStdString() << ": " << r.err.toStdString();
    }
    AppStore store(data);
    store.load();
    EXPECT_TRUE(store.ppeIssues().empty());
    EXPECT_TRUE(store.ppeReturns().empty());

    // The help of the norm's commands, and of them alone.
    const Outcome help = run({u"ppe"_s, u"norm"_s, u"--help"_s});
    EXPECT_EQ(help.code, 0);
    for (const QString& shown : {u"  tolvik ppe norm list [--position ДОЛЖНОСТЬ]\n"_s, u"  tolvik ppe norm set "_s,
                                 u"  tolvik ppe norm import ФАЙЛ\n"_s})
        EXPECT_TRUE(help.out.contains(shown)) << help.out.toStdString();
    EXPECT_FALSE(help.out.contains(u"tolvik ppe issue"_s)) << help.out.toStdString();
}

// Sizes set from the command line are listed with the person and are what an issue takes by default.
TEST_F(PpeCli, SizesAreSetListedAndIssued) {
    const Outcome set = run({u"employee"_s, u"set"_s, u"Сидорова Анна"_s, u"--height"_s, u"164"_s, u"--shoe-size"_s,
                             u"37"_s, u"--glove-size"_s, u"7"_s, u"--head-size"_s, u"55"_s, u"--respirator-size"_s,
                             u"1"_s, u"--clothing-size"_s, u"44-46"_s});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    ASSERT_EQ(run({u"employee"_s, u"set"_s, ivanov, u"--shoe-size"_s, u""_s}).code, 0);
    const QStringList people = run({u"employee"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(people.size(), 3);
    EXPECT_TRUE(people[0].endsWith(u"\t182\t52-54\t\t\t\t"_s)) << people[0].toStdString(); // the shoe size cleared
    EXPECT_TRUE(people[2].endsWith(u"\t164\t44-46\t37\t55\t1\t7"_s)) << people[2].toStdString();

    const Outcome issued =
        run({u"ppe"_s, u"issue"_s, u"--date"_s, u"10.03.2026"_s, u"--item"_s, u"Сапоги"_s, u"--kind"_s, u"обувь"_s,
             u"--period"_s, u"12"_s, u"--quantity"_s, u"1"_s, u"--to"_s, u"Сидорова Анна"_s});
    ASSERT_EQ(issued.code, 0) << issued.err.toStdString();
    const QStringList lines = run({u"ppe"_s, u"list"_s, u"Сидорова Анна"_s}).out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(u"\tСапоги\t1\tшт.\t37\t"_s)) << lines[0].toStdString();
}

// Norms from a file replace the set of the same position and add the others; a file that does not read changes
// nothing.
TEST_F(PpeCli, NormsAreImportedFromAFile) {
    setNorm();
    QFile file(work.file(u"norms.csv"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(u"Должность;Наименование СИЗ;Вид;Количество;Срок носки, мес.\n"
               u"слесарь;Очки защитные;глаза/лицо;1;до износа\n"
               u"Кладовщик;Халат;одежда;1;12\n"
               u"Кладовщик;Перчатки;руки;6;1\n"_s.toUtf8());
    file.close();
    const Outcome imported = run({u"ppe"_s, u"norm"_s, u"import"_s, file.fileName()});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_EQ(imported.out, u"Норм выдачи: 2, новых: 1, заменено: 1.\n"_s);
    QStringList items;
    for (const QString& line : run({u"ppe"_s, u"norm"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts))
        items << line.section(u'\t', 3, 3);
    EXPECT_EQ(items, (QStringList{u"Халат"_s, u"Перчатки"_s, u"Очки защитные"_s}));

    QFile broken(work.file(u"broken.csv"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(u"Должность;Наименование СИЗ;Вид;Количество\nСлесарь;Каска;скафандр;1\n"_s.toUtf8());
    broken.close();
    const Outcome refused = run({u"ppe"_s, u"norm"_s, u"import"_s, broken.fileName()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.startsWith(u"Не удалось прочитать файл «"_s + broken.fileName() + u"»: "_s))
        << refused.err.toStdString();
    EXPECT_EQ(run({u"ppe"_s, u"norm"_s, u"list"_s}).out.count(u'\n'), 3);
}

// The card and what to buy, as files that read back.
TEST_F(PpeCli, TheCardAndTheNeedAsFiles) {
    setNorm();
    ASSERT_EQ(run({u"ppe"_s, u"issue"_s, u"--date"_s, u"10.03.2026"_s, u"--item"_s, kSuit, u"--quantity"_s, u"1"_s,
                   u"--to"_s, ivanov})
                  .code,
              0);
    const Outcome card = run({u"export"_s, u"ppe-card"_s, u"Иванов Иван"_s, u"-o"_s, work.file(u"card.pdf"_s)});
    ASSERT_EQ(card.code, 0) << card.err.toStdString();
    const QString cardText = pdfPages(fileBytes(work.file(u"card.pdf"_s))).join(u'\n');
    EXPECT_TRUE(cardText.contains(u"Иванов"_s)) << cardText.toStdString();
    EXPECT_TRUE(cardText.contains(u"10.03.2026"_s)) << cardText.toStdString();
    // Without -o: under the report's own name in the current folder.
    const Outcome named = run({u"export"_s, u"ppe-card"_s, petrov, u"--date"_s, u"20.03.2026"_s});
    ASSERT_EQ(named.code, 0) << named.err.toStdString();
    EXPECT_TRUE(fileBytes(named.out.trimmed()).startsWith("%PDF")) << named.out.toStdString();

    // 2026: the boots never issued to either fitter, the suit Петров never had; Иванов's suit is due in 2027.
    const QStringList period{u"export"_s, u"ppe-need"_s, u"--from"_s, u"01.01.2026"_s, u"--to"_s, u"31.12.2026"_s};
    const Outcome book = run(period + QStringList{u"-o"_s, work.file(u"need.xlsx"_s)});
    ASSERT_EQ(book.code, 0) << book.err.toStdString();
    // Read back by another program where there is one: the quantities are number cells.
    QStringList bought;
    const QByteArray need = fileBytes(work.file(u"need.xlsx"_s));
    if (openpyxlHere()) {
        for (const QString& row : rowsText(readByOpenpyxl(need)[u"rows"_s].toArray()).split(u'\n'))
            if (row.startsWith(kBoots + u" | "_s) || row.startsWith(kSuit + u" | "_s))
                bought << row.section(u" | "_s, 0, 6).replace(u" | "_s, u"|"_s);
    } else {
        for (const QStringList& row : XlsxReader(need).rows(0))
            if (row.value(0) == kBoots || row.value(0) == kSuit)
                bought << row.mid(0, 7).join(u'|');
    }
    EXPECT_EQ(bought,
              (QStringList{kBoots + u"|обувь|42|пар|1|1|1"_s, kBoots + u"|обувь|43|пар|1|1|1"_s,
                           kSuit + u"|одежда|"_s + ppeSizeFor(*employeeNamed(u"Петров Пётр"_s), PpeKind::clothing) +
                               u"|шт.|1|1|1"_s}))
        << bought.join(u'\n').toStdString();
    const Outcome pdf = run(period + QStringList{u"-o"_s, work.file(u"need.pdf"_s)});
    ASSERT_EQ(pdf.code, 0) << pdf.err.toStdString();
    EXPECT_TRUE(pdfPages(fileBytes(work.file(u"need.pdf"_s))).join(u'\n').contains(u"Ботинки кожаные"_s));

    const struct {
        QStringList args;
        int code;
        QString err;
    } refused[] = {
        {period + QStringList{u"-o"_s, work.file(u"need.txt"_s)}, 2,
         u"Потребность в СИЗ записывается в книгу Excel (.xlsx) или PDF (.pdf), а не в «need.txt». Справка: "
         u"tolvik --help\n"_s},
        {{u"export"_s, u"ppe-need"_s, u"--from"_s, u"01.01.2026"_s}, 2, u"Укажите срок: --from и --to."_s},
        {{u"export"_s, u"ppe-need"_s, u"--from"_s, u"01.01.2027"_s, u"--to"_s, u"01.02.2026"_s},
         2,
         u"Конец срока (--to) раньше его начала (--from)."_s},
        {{u"export"_s, u"ppe-card"_s, u"Никто"_s}, 1, u"Сотрудник «Никто» не найден.\n"_s},
    };
    for (const auto& c : refused) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(work.file(u"need.txt"_s)));
}
