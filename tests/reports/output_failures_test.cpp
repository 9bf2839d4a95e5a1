// An output either reaches its device whole or is reported as failed: a device that stops taking bytes anywhere,
// up to the very last one, must never count as a saved file.
#include "domain/errors.h"
#include "formats/save_io.h"
#include "support/outputs.h"
#include "support/temp_dir.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tolvik;

namespace {
const DateTime kNow{2025, 3, 7, 12, 0, 0};
} // namespace

TEST(WholeOutput, EveryOutputThatLosesBytesNearItsEndIsAFailure) {
    test::TempDir dir;
    AppStore store(dir.file(u"data"_s), [] { return kNow; });
    store.load();
    test::addPeopleForOutputs(store);
    for (const test::OutputUnderTest& output : test::outputsOf(store, kNow)) {
        SCOPED_TRACE(output.fileName.toStdString());
        QByteArray whole;
        {
            QBuffer buffer(&whole);
            buffer.open(QIODevice::WriteOnly);
            writeWhole(buffer, u"/out/"_s + output.fileName, output.write);
        }
        ASSERT_GT(whole.size(), 100);
        for (const qint64 limit :
             {qint64(0), whole.size() / 2, whole.size() - 4096, whole.size() - 100, whole.size() - 1}) {
            if (limit < 0)
                continue;
            test::FailingDevice device(limit);
            try {
                writeWhole(device, u"/out/"_s + output.fileName, output.write);
                // A workbook carries the second it was made, and its packed size can move by a byte with it: an
                // output that came out no longer than the room it had was rightly whole.
                if (device.refused())
                    ADD_FAILURE() << "reported whole with " << limit << " of " << whole.size() << " bytes taken";
            } catch (const IoError& e) {
                EXPECT_TRUE(e.message().startsWith(u"Не удалось записать файл «"_s + output.fileName + u"»"_s))
                    << e.message().toStdString();
            }
        }
        test::FailingDevice roomy(whole.size() + 64);
        writeWhole(roomy, u"/out/"_s + output.fileName, output.write);
        EXPECT_TRUE(test::isWhole(output, roomy.taken(), whole));
    }
}
