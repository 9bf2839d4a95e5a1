// The catalogue of rules the user loaded: kept in the data folder beside the records and made current at every
// start, until the user drops it.

#include "store/store.h"
#include "store/store_private.h"

#include "domain/errors.h"
#include "domain/rules.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

const QString kRulesFileName = u"rules.json"_s;

// Larger than any catalogue could reasonably be; a bigger file is not read at all.
constexpr qint64 kMaxRulesFile = 4 * 1024 * 1024;

std::optional<QByteArray> readSmallFile(const QString& path, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why =
            u"Не удалось открыть файл справочника «%1»: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    if (file.size() > kMaxRulesFile) {
        *why = u"Справочник не принят: файл слишком большой"_s;
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

// Called from load(): the kept catalogue when there is one that reads, else the shipped one.
void useKeptRules(const QString& dataDir, QString* warning) {
    warning->clear();
    const QString path = QDir(dataDir).filePath(kRulesFileName);
    if (!QFile::exists(path)) {
        useShippedRules();
        return;
    }
    QString why;
    std::optional<RulesCatalogue> catalogue;
    if (const auto bytes = readSmallFile(path, &why))
        catalogue = parseRulesCatalogue(*bytes, &why);
    if (!catalogue) {
        *warning = u"Загруженный справочник сроков не используется, действует встроенный. "_s + why;
        qWarning("%s", qUtf8Printable(*warning));
        useShippedRules();
        return;
    }
    useRules(std::move(*catalogue));
}

QString AppStore::loadRules(const QString& path) {
    QString why;
    const auto bytes = readSmallFile(path, &why);
    if (!bytes)
        return why;
    auto catalogue = parseRulesCatalogue(*bytes, &why);
    if (!catalogue)
        return why;
    try {
        _openForWriting();
    } catch (const StoreError& e) {
        return u"Справочник не сохранён: "_s + e.message();
    }
    QSaveFile file(QDir(m_dataDir).filePath(kRulesFileName));
    // flush() before commit(): a full disk shows on the last buffered bytes, and commit() would not say so.
    if (!(file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size() && file.flush() && file.commit()))
        return u"Справочник не сохранён в папку данных: "_s + file.errorString();
    useRules(std::move(*catalogue));
    m_rulesWarning.clear();
    return QString();
}

QString AppStore::dropLoadedRules() {
    const QString path = QDir(m_dataDir).filePath(kRulesFileName);
    if (QFile::exists(path)) {
        try {
            _openForWriting();
        } catch (const StoreError& e) {
            return u"Справочник не сброшен: "_s + e.message();
        }
        if (!QFile::remove(path))
            return u"Справочник не сброшен: не удалось удалить файл «%1»"_s.arg(QDir::toNativeSeparators(path));
    }
    useShippedRules();
    m_rulesWarning.clear();
    return QString();
}

} // namespace tolvik
