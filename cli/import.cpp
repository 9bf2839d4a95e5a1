// tolvik import: employees and their deadlines from a CSV file or a workbook.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "formats/importer.h"
#include "formats/xlsx_reader.h"

#include <QBuffer>
#include <QFile>

#include <memory>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

// The file named on the command line, open to be read as the import goes: standard input ("-") is taken whole
// first, since a text that is not UTF-8 is read again from its start.
std::unique_ptr<QIODevice> openImportFile(const QString& path) {
    if (path == u"-") {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(readFile(path));
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw Failure{u"Не удалось открыть файл «"_s + path + u"»."_s};
    return file;
}

int runImport(const Arguments& o) {
    const QString& path = o.words[1];
    const std::unique_ptr<QIODevice> device = openImportFile(path);
    const auto unreadable = [&path](const QString& why) {
        return Failure{u"Не удалось прочитать файл «"_s + path + u"»"_s + why};
    };
    // A workbook's archive and sheet are found before the data is opened; its rows, like a text's, are read as
    // they are imported, and the store is written only once all of them were read: a file that cannot be read
    // changes nothing.
    std::unique_ptr<ImportFile> file;
    try {
        file = std::make_unique<ImportFile>(*device, o.sheet);
    } catch (const FormatError& e) {
        throw unreadable(u": "_s + e.message());
    }
    if (!o.sheet.isEmpty() && !file->isWorkbook())
        throw UsageError{u"Параметр «--sheet» — только для книг Excel (.xlsx, .xlsm)."_s};
    const auto store = openStore(o, true);
    const ImportResult result = saving([&] {
        return importRows(*store, [&](const ImportRows& rows) {
            try {
                file->read(rows);
            } catch (const FormatError& e) {
                throw unreadable(u": "_s + e.message());
            } catch (const IoError&) {
                throw unreadable(u"."_s);
            }
        });
    });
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
