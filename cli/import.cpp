// tolvik import: employees and their deadlines from a CSV file or a workbook.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "formats/importer.h"
#include "formats/xlsx_reader.h"

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

int runImport(const Arguments& o) {
    const QByteArray bytes = readFile(o.words[1]);
    if (!o.sheet.isEmpty() && !looksLikeWorkbook(bytes))
        throw UsageError{u"Параметр «--sheet» — только для книг Excel (.xlsx, .xlsm)."_s};
    // The whole file is read before the data is opened: a file that cannot be read changes nothing.
    std::vector<QStringList> rows;
    try {
        rows = importRowsFromBytes(bytes, o.sheet);
    } catch (const FormatError& e) {
        throw Failure{u"Не удалось прочитать файл «"_s + o.words[1] + u"»: "_s + e.message()};
    }
    const auto store = openStore(o, true);
    const ImportResult result = saving([&] { return importRows(*store, rows); });
    print(stdout, result.summary());
    if (!result.problems.isEmpty()) {
        print(stdout, u"Проблемные строки ("_s + QString::number(result.problems.size()) + u"):"_s);
        for (const QString& p : result.problems)
            print(stdout, p);
    }
    return 0;
}

} // namespace

std::vector<Command> importCommands() {
    return {{
        .family = u"import"_s,
        .arguments = {u"ФАЙЛ"_s},
        .usage = {u"[--sheet N|ИМЯ]"_s},
        .description = {u"Импорт сотрудников и требований из CSV или книги Excel (.xlsx, .xlsm), как в окне"_s,
                        u"«Импорт сотрудников» (ФИО; Должность; Требование; Дата; Периодичность). «-» — читать"_s,
                        u"со стандартного ввода. Из книги — первый видимый лист или указанный: номер с 1 или имя."_s},
        .summary = u"tolvik import ФАЙЛ [--sheet N|ИМЯ]"_s,
        .run = runImport,
    }};
}

} // namespace tolvik::cli
