#include "reports/pdf_layout.h"

#include "core/errors.h"
#include "reports/pdf_tools.h"

#include <QFile>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tolvik::pdf {
namespace {

using test::pdfFonts;
using test::pdfInfo;
using test::pdfPages;

TEST(PdfLayout, Smoke) {
    Document doc(loadTheme(), PageFrame{QPageLayout::Landscape, 28, u"Журнал сроков — ООО Ромашка"_s, {},
                                        u"Сформирован 13.11.2025 · приложение «Толвик»"_s,
                                        u"Данные вводятся вручную: перед проверкой сверьте сроки с документами."_s},
                 u"Журнал сроков"_s);
    Table& t = doc.addTable({Column::flexible(3), Column::flexible(2), Column::flexible(3), Column::flexible(1.4),
                             Column::flexible(1.7), Column::flexible(1.4), Column::flexible(1.6)},
                            {u"Сотрудник"_s, u"Должность"_s, u"Требование"_s, u"Прошёл"_s, u"Периодичность"_s,
                             u"Срок"_s, u"Статус"_s},
                            QMarginsF(4, 3, 4, 3));
    const int n = qEnvironmentVariableIntValue("SMOKE_ROWS") ? qEnvironmentVariableIntValue("SMOKE_ROWS") : 100;
    for (int i = 0; i < n; ++i)
        t.addRow({u"Иванов Иван Иванович "_s + QString::number(i), u"Электрогазосварщик"_s,
                  u"Периодический медосмотр"_s, u"12.03.2025"_s, u"12 месяцев"_s, u"12.03.2026"_s, u"в порядке"_s});
    doc.addSpace(10);
    doc.addText(u"Всего записей: 100. Просрочено: 0."_s, TextStyle{9});
    QElapsedTimer timer; timer.start();
    fprintf(stderr, "pages %d\n", doc.pageCount());
    fprintf(stderr, "layout %lld ms\n", (long long)timer.restart());
    if (qEnvironmentVariableIsSet("ONLY_LAYOUT")) return;
    const QByteArray pdf = doc.toPdf();
    fprintf(stderr, "toPdf %lld ms\n", (long long)timer.elapsed());
    if (n > 1000) return;
    QFile f(u"/tmp/smoke.pdf"_s);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    const QStringList pages = pdfPages(pdf);
    ASSERT_GE(pages.size(), 2);
}

} // namespace
} // namespace tolvik::pdf
