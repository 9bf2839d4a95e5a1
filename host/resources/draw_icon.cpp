// Draws the program's icon at build time: a green tile with a calendar page and a check mark, in every size the
// Windows icon resource and the Linux icon theme use. Writes tolvik.ico (16 to 256 px, 32 bits per pixel) and
// <dir>/<n>x<n>/apps/tolvik.png. The artwork exists only as this code; no image is kept in the sources.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int sizes[] = {16, 24, 32, 48, 64, 128, 256};

QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    // The tile, in the program's seed colour.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 52, 52);
    p.fillPath(tile, QColor::fromRgb(0xFF1F6F4A));

    // A calendar page with two rings and a header band.
    const QRectF page(52, 64, 152, 144);
    QPainterPath pagePath;
    pagePath.addRoundedRect(page, 18, 18);
    p.fillPath(pagePath, QColor::fromRgb(0xFFFFFFFF));
    QPainterPath band;
    band.addRoundedRect(QRectF(page.left(), page.top(), page.width(), 40), 18, 18);
    band.addRect(QRectF(page.left(), page.top() + 20, page.width(), 20));
    p.fillPath(band.simplified(), QColor::fromRgb(0xFFB9DCC8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(0xFF0F3D28));
    p.drawRoundedRect(QRectF(86, 48, 16, 36), 8, 8);
    p.drawRoundedRect(QRectF(154, 48, 16, 36), 8, 8);

    // The check mark: the deadline is in order.
    QPen pen(QColor::fromRgb(0xFF1F6F4A), 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(92, 152);
    check.lineTo(120, 178);
    check.lineTo(168, 124);
    p.drawPath(check);
    p.end();
    return image;
}

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 32-bit DIB as icon resources hold it: the header with twice the height (colour rows and mask rows),
// bottom-up BGRA rows, then a 1-bit mask marking the fully transparent pixels.
QByteArray dibBytes(const QImage& image) {
    const int size = image.width();
    const int maskStride = ((size + 31) / 32) * 4;
    QByteArray bytes;
    auto put16 = [&bytes](quint16 v) { bytes.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 2); };
    auto put32 = [&bytes](quint32 v) { bytes.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 4); };
    put32(40);
    put32(size);
    put32(size * 2);
    put16(1);
    put16(32);
    put32(0);
    put32(size * size * 4 + maskStride * size);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            bytes.append(char(qBlue(row[x])));
            bytes.append(char(qGreen(row[x])));
            bytes.append(char(qRed(row[x])));
            bytes.append(char(qAlpha(row[x])));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray mask(maskStride, '\0');
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        bytes.append(mask);
    }
    return bytes;
}

// The icon file: a directory of entries followed by the images; the 256-pixel image is stored as PNG, the form
// Windows expects at that size.
QByteArray icoBytes(const std::vector<QImage>& images) {
    std::vector<QByteArray> data;
    for (const QImage& image : images)
        data.push_back(image.width() >= 256 ? pngBytes(image) : dibBytes(image));
    QByteArray bytes;
    auto put8 = [&bytes](quint8 v) { bytes.append(char(v)); };
    auto put16 = [&bytes](quint16 v) { bytes.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 2); };
    auto put32 = [&bytes](quint32 v) { bytes.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 4); };
    put16(0);
    put16(1);
    put16(quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        put8(size >= 256 ? 0 : quint8(size));
        put8(size >= 256 ? 0 : quint8(size));
        put8(0);
        put8(0);
        put16(1);
        put16(32);
        put32(quint32(data[i].size()));
        put32(offset);
        offset += quint32(data[i].size());
    }
    for (const QByteArray& d : data)
        bytes.append(d);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_icon <icon.ico> <icon-theme-dir>\n");
        return 2;
    }
    const QString icoPath = QString::fromLocal8Bit(argv[1]);
    const QDir themeDir(QString::fromLocal8Bit(argv[2]));
    std::vector<QImage> images;
    for (int size : sizes) {
        images.push_back(drawIcon(size));
        const QString folder = u"%1x%1/apps"_s.arg(size);
        if (!themeDir.mkpath(folder) || !images.back().save(themeDir.filePath(folder + u"/tolvik.png"_s), "PNG")) {
            std::fprintf(stderr, "draw_icon: cannot write the %d px image\n", size);
            return 1;
        }
    }
    if (!writeFile(icoPath, icoBytes(images))) {
        std::fprintf(stderr, "draw_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
