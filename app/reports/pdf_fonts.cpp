// The report faces: read from the library's resources and registered once, each held at the measuring size with
// its line metrics, and every character's glyph looked up once (in the fallback face where the own one has none).

#include "reports/pdf_internals.h"

#include "domain/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QtEndian>

using namespace Qt::StringLiterals;

// Resources compiled into the static library need an explicit registration from code that is surely linked.
static void initReportResources() {
    Q_INIT_RESOURCE(report_fonts);
}

namespace tolvik::pdf {

Registered registerFont(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(u"Не удалось прочитать шрифт отчёта "_s + resource + u": "_s + file.errorString());
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        throw IoError(u"Не удалось прочитать шрифт отчёта "_s + resource + u"."_s);

    // One registration per distinct file: the database keeps every registered font for the whole run.
    static QHash<QByteArray, Registered> known;
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    if (auto it = known.constFind(key); it != known.cend())
        return *it;
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw IoError(u"Файл "_s + resource + u" не является шрифтом TrueType."_s);
    // The style name tells the faces of one family apart.
    const QRawFont raw(bytes, 16);
    Registered r{families.first(), raw.isValid() ? raw.styleName() : QString()};
    known.insert(key, r);
    return r;
}

// A registered face at the measuring size.
QRawFont rawFace(const QString& family, const QString& style, bool bold) {
    QFont font(family);
    if (!style.isEmpty())
        font.setStyleName(style);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setPixelSize(int(kMeasureSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName() != family)
        throw IoError(u"Шрифт отчёта «"_s + family + u"» не удалось загрузить."_s);
    return raw;
}

Face::Face(const QString& family, const QString& style, bool bold, QString fallbackResource)
    : m_raw(rawFace(family, style, bold))
    , m_bold(bold)
    , m_fallbackResource(std::move(fallbackResource)) {
    // Line metrics from the horizontal header, as other programs set Roboto; the platform's ascent
    // and descent come from the Windows metrics, which are much looser.
    const QByteArray hhea = m_raw.fontTable("hhea");
    const qreal upem = m_raw.unitsPerEm() > 0 ? m_raw.unitsPerEm() : 2048;
    if (hhea.size() >= 10) {
        const auto* p = reinterpret_cast<const uchar*>(hhea.constData());
        m_ascent = qFromBigEndian<qint16>(p + 4) / upem;
        m_descent = -qFromBigEndian<qint16>(p + 6) / upem;
        m_gap = qFromBigEndian<qint16>(p + 8) / upem;
    } else {
        m_ascent = m_raw.ascent() / kMeasureSize;
        m_descent = m_raw.descent() / kMeasureSize;
    }
    m_bmp.assign(0x10000, CharInfo{});
}

const QRawFont& Face::rawAt(qreal pixelSize, bool fallback) {
    for (Sized& sized : m_sized)
        if (sized.pixelSize == pixelSize && sized.fallback == fallback)
            return sized.raw;
    QRawFont raw = fallback ? m_fallback : m_raw;
    raw.setPixelSize(pixelSize);
    m_sized.push_back(Sized{pixelSize, fallback, raw});
    return m_sized.back().raw;
}

// The fallback face, read when the first character this face lacks turns up: most documents never need it.
const QRawFont* Face::_fallback() {
    if (!m_fallbackRead) {
        m_fallbackRead = true;
        if (!m_fallbackResource.isEmpty()) {
            const Registered r = registerFont(m_fallbackResource);
            m_fallback = rawFace(r.family, r.style, m_bold);
        }
    }
    return m_fallback.isValid() ? &m_fallback : nullptr;
}

// Glyph and advance of one code point, asked of the font once per document.
Face::CharInfo Face::_char(char32_t ucs4) {
    CharInfo* slot = nullptr;
    if (ucs4 < 0x10000) {
        slot = &m_bmp[ucs4];
        if (slot->advance >= 0)
            return *slot;
    } else if (auto it = m_astral.find(ucs4); it != m_astral.end()) {
        return it->second;
    }
    QChar chars[2];
    int n = 0;
    if (QChar::requiresSurrogates(ucs4)) {
        chars[n++] = QChar::highSurrogate(ucs4);
        chars[n++] = QChar::lowSurrogate(ucs4);
    } else {
        chars[n++] = QChar(char16_t(ucs4));
    }
    quint32 glyph = 0;
    int glyphs = 1;
    CharInfo info;
    if (m_raw.glyphIndexesForChars(chars, n, &glyph, &glyphs) && glyphs == 1) {
        const QRawFont* face = &m_raw;
        if (glyph == 0) { // not in this face: the fallback's glyph, when it has one
            quint32 other = 0;
            int count = 1;
            if (const QRawFont* fallback = _fallback();
                fallback && fallback->glyphIndexesForChars(chars, n, &other, &count) && count == 1 && other != 0) {
                face = fallback;
                glyph = other;
            }
        }
        QPointF advance;
        face->advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::UseDesignMetrics);
        info = CharInfo{quint16(glyph), face != &m_raw, directionOf(ucs4), float(advance.x() / kMeasureSize)};
    } else {
        info = CharInfo{0, false, directionOf(ucs4), 0};
    }
    if (slot)
        *slot = info;
    else
        m_astral.emplace(ucs4, info);
    return info;
}

Theme loadTheme(const QString& regularResource, const QString& boldResource) {
    // Fonts need the GUI part of Qt; without it the font database crashes instead of failing.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Error(u"PDF-отчёты недоступны: программа запущена без графической части Qt."_s);
    initReportResources();
    const Registered regular = registerFont(regularResource);
    const Registered bold = registerFont(boldResource);
    return Theme{regular.family, regular.style, bold.family, bold.style};
}

} // namespace tolvik::pdf
