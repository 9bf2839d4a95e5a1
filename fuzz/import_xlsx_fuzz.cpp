// A workbook: opened, every sheet read, the first visible one imported into a store that saves into memory. Every
// failure must be a FormatError with a message; the seeds are stored uncompressed, so mutations reach the XML.
#include "fuzz_support.h"

#include "formats/importer.h"
#include "formats/xlsx_reader.h"

using namespace tolvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AppStore* store = [] {
        auto* s = new AppStore(fuzz::dataDir(), [] { return fuzz::kNow; });
        s->setRecordFile(std::make_unique<fuzz::MemoryRecordFile>());
        s->load();
        return s;
    }();
    store->replaceAll({}, {}, {}, QString());
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const XlsxReader book(bytes);
        FUZZ_CHECK(!book.sheets().empty());
        for (size_t sheet = 0; sheet < book.sheets().size(); ++sheet) {
            for (const QStringList& row : book.rows(int(sheet))) {
                FUZZ_CHECK(row.size() <= kMaxWorkbookColumns);
                for (const QString& cell : row)
                    FUZZ_CHECK(cell.size() <= 32767);
            }
        }
        const ImportResult result = importRows(*store, book.rows(book.defaultSheet()));
        (void)result;
    } catch (const Error& e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
    for (const ItemPtr& item : store->items())
        FUZZ_CHECK(store->employee(item->employeeId) != nullptr);
    return 0;
}
