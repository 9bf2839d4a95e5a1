#pragma once

// Every kind of output file the program writes, made from one store, for the tests that make the writing fail
// on the way (a device that stops taking bytes, a disk that fills up).

#include "store/store.h"

#include <QIODevice>
#include <QString>

#include <functional>
#include <vector>

namespace tolvik::test {

struct OutputUnderTest {
    QString fileName;
    std::function<void(QIODevice&)> write;
};

// A few people with requirements due at different times, so that every output has rows.
void addPeopleForOutputs(AppStore& store);
// The list, calendar, journal, plan, admission sheet, workbooks and backup of `store` at `now`.
std::vector<OutputUnderTest> outputsOf(const AppStore& store, const DateTime& now);

// Whether `bytes` is the whole of `output`, given one whole copy made earlier: the same bytes, except that PDFs
// and workbooks carry their moment of making, so of those their end is checked.
bool isWhole(const OutputUnderTest& output, const QByteArray& bytes, const QByteArray& earlier);

// A device that takes the first `limit` bytes written to it and refuses the rest, as a disk that fills up.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 limit);
    const QByteArray& taken() const { return m_taken; }
    // Whether a write asked for more room than was left: some bytes did not reach the device.
    bool refused() const { return m_refused; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    qint64 m_limit;
    QByteArray m_taken;
    bool m_refused = false;
};

} // namespace tolvik::test
