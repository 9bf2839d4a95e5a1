#pragma once

// Text files of tens of megabytes are written straight into UTF-8, and into the file in chunks when there is
// one: building them as QString and converting at the end costs more than the whole rest of the export, and
// holding the whole file in memory costs as much again in page faults.

#include "domain/errors.h"
#include "domain/models.h"
#include "formats/save_io.h"

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QStringEncoder>
#include <QStringView>

#include <algorithm>
#include <cstring>

namespace tolvik {

class Utf8Writer {
public:
    // Without a device everything stays in memory for take(); with one, full chunks go to it as they fill.
    explicit Utf8Writer(qsizetype reserve = 0, QIODevice* device = nullptr)
        : m_device(device) {
        m_buf.resize(device ? kChunk + 4096 : std::max<qsizetype>(reserve, 64));
    }

    void append(const char* p, qsizetype n) {
        if (n <= 0)
            return; // an empty view may have no data pointer at all
        std::memcpy(tail(n), p, size_t(n));
        m_size += n;
        if (m_device && m_size >= kChunk)
            flush();
    }
    void append(QByteArrayView bytes) { append(bytes.data(), bytes.size()); }
    void append(char c) { append(&c, 1); }
    void append(QStringView text) {
        char* end = m_encoder.appendToBuffer(tail(text.size() * 3), text); // 3 bytes at most per UTF-16 unit
        m_size = end - m_buf.constData();
        if (m_device && m_size >= kChunk)
            flush();
    }
    // dd.MM.yyyy
    void appendDate(const DateTime& d) {
        if (d.year < 0 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) {
            append(formatDate(d));
            return;
        }
        const char text[10] = {digit(d.day / 10),    digit(d.day),        '.',
                               digit(d.month / 10),  digit(d.month),      '.',
                               digit(d.year / 1000), digit(d.year / 100), digit(d.year / 10),
                               digit(d.year)};
        append(text, 10);
    }

    // Writes what is left to the device. Throws IoError.
    void flush() {
        if (!m_device || m_size == 0)
            return;
        if (m_device->write(m_buf.constData(), m_size) != m_size) {
            if (const auto* file = qobject_cast<const QFileDevice*>(m_device))
                throw fileWriteError(file->fileName()); // for a file being saved, the name it will have
            throw IoError(QStringLiteral("Не удалось записать файл."));
        }
        m_size = 0;
    }
    // What is held in memory (all of it without a device).
    QByteArrayView view() const { return QByteArrayView(m_buf.constData(), m_size); }
    void clear() { m_size = 0; }
    QByteArray take() {
        m_buf.resize(m_size);
        m_size = 0;
        return std::move(m_buf);
    }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    static char digit(int v) { return char('0' + v % 10); }

    char* tail(qsizetype n) {
        if (m_size + n > m_buf.size())
            m_buf.resize(std::max(m_buf.size() * 2, m_size + n));
        return m_buf.data() + m_size;
    }

    QIODevice* m_device;
    QByteArray m_buf;
    qsizetype m_size = 0;
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

} // namespace tolvik
