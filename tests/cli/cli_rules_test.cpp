#include "cli/cli_support.h"

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace Qt::StringLiterals;

namespace {

// The line of `id` in the output of tolvik rules.
QString lineOf(const QString& out, const QString& id) {
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        if (line.section(u'\t', 0, 0) == id)
            return line;
    return QString();
}

} // namespace

// The periods in force on a day, as the acts of that day had them; an employee's suggestions by the same catalogue
// and the organisation's own periods.
TEST_F(CliFixture, RulesOfADayAndAnEmployeesSuggestions) {
    const auto run = [&](QStringList args) {
        args << u"--data-dir"_s << data;
        return runTolvik(args, work.path());
    };
    // Without a data folder the shipped catalogue answers all the same.
    const Outcome before = run({u"rules"_s, u"--date"_s, u"01.06.2022"_s});
    const Outcome now = run({u"rules"_s, u"--date"_s, u"16.12.2026"_s});
    ASSERT_EQ(before.code, 0) << before.err.toStdString();
    ASSERT_EQ(now.code, 0) << now.err.toStdString();
    EXPECT_EQ(lineOf(before.out, u"psycho"_s),
              u"psycho\tПсихиатрическое освидетельствование\t60\tПостановление Правительства РФ от 23.09.2002 № 695"
              u"\t\t31.08.2022\t16.12.2026"_s);
    EXPECT_EQ(lineOf(now.out, u"psycho"_s),
              u"psycho\tПсихиатрическое освидетельствование\t0\tПриказ Минздрава России от 20.05.2022 № 342н, п. 5; "
              u"Приказ Минздрава России от 02.07.2025 № 392н\t01.03.2026\t\t16.12.2026"_s);
    // Pure rows of seven fields; the programmes of 2022 only in the later list.
    for (const QString& line : now.out.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_EQ(line.count(u'\t'), 6) << line.toStdString();
    EXPECT_EQ(lineOf(now.out, u"custom"_s), u"custom\tСвоё требование\t12\t\t\t\t16.12.2026"_s);
    EXPECT_EQ(lineOf(before.out, u"3"_s), QString());
    EXPECT_TRUE(lineOf(now.out, u"3"_s).startsWith(u"3\tОбщие вопросы охраны труда"_s));

    const QByteArray staff = u"ФИО;Должность\nСидоров Олег;Водитель\nОрлова Анна;Директор\n"_s.toUtf8();
    ASSERT_EQ(runTolvik({u"import"_s, u"-"_s, u"--data-dir"_s, data}, work.path(), staff).code, 0);
    const QString base = u"ot_training\t36\tнужно всем работникам, не реже одного раза в 3 года\n"
                         u"ot_instr_workplace\t6\tповторный инструктаж — каждые 6 месяцев\n"
                         u"first_aid\t36\tвходит в программу обучения по охране труда\n"_s;
    const QString driver = base + u"medosmotr\t12\tработа связана с вредными или опасными условиями — раз в год\n"
                                  u"siz\t12\tвыдача средств индивидуальной защиты и их срок носки\n"_s;
    EXPECT_EQ(run({u"employee"_s, u"suggest"_s, u"Сидоров Олег"_s, u"--date"_s, u"16.12.2026"_s}).out, driver);
    EXPECT_EQ(run({u"employee"_s, u"suggest"_s, u"Сидоров Олег"_s, u"--date"_s, u"01.06.2022"_s}).out,
              driver + u"psycho\t60\tпсихиатрическое освидетельствование — раз в 5 лет\n"_s);

    ASSERT_EQ(run({u"org"_s, u"period"_s, u"fire_minimum"_s, u"6"_s}).code, 0);
    const QString director = base + u"medosmotr\t24\tофисным работникам — раз в 2 года\n"
                                    u"fire_minimum\t%1\tдля руководителей и ответственных за пожарную безопасность\n"_s;
    EXPECT_EQ(run({u"employee"_s, u"suggest"_s, u"Орлова Анна"_s}).out, director.arg(6));
    EXPECT_TRUE(run({u"org"_s, u"show"_s}).out.contains(u"\nСрок\tfire_minimum\t6\n"_s));
    ASSERT_EQ(run({u"org"_s, u"period"_s, u"fire_minimum"_s, u"-"_s}).code, 0);
    EXPECT_EQ(run({u"employee"_s, u"suggest"_s, u"Орлова Анна"_s}).out, director.arg(36));

    const struct {
        QStringList args;
        QString err;
    } refused[] = {
        {{u"org"_s, u"period"_s, u"vaccination"_s, u"12"_s},
         u"Нет такого вида требования или программы обучения «vaccination»: их коды показывает tolvik rules."_s},
        {{u"org"_s, u"period"_s, u"siz"_s, u"1201"_s},
         u"Срок — целое число месяцев от 0 до 1200 или «-», а не «1201»."_s},
        {{u"employee"_s, u"suggest"_s, u"Никто"_s}, QString()},
    };
    for (const auto& c : refused) {
        const Outcome r = run(c.args);
        EXPECT_NE(r.code, 0) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
    }
}
