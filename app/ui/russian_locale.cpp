/*
 * Sets the default locale and loads Qt's Russian texts from the first folder that has them.
 */
#include "ui/russian_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace tolvik {

QString installRussianLocale() {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    auto* app = QCoreApplication::instance();
    // The default locale is already set by now; the translator needs the application object, so a
    // call made before it exists can be repeated later.
    if (!app)
        return {};
    static QTranslator* installed = nullptr;
    // A repeated call returns the same file and does not install a second translator.
    if (installed)
        return installed->filePath();
    const QStringList folders{QDir(QCoreApplication::applicationDirPath()).filePath(u"translations"_s),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(app);
        if (translator->load(russian, u"qtbase"_s, u"_"_s, folder) && QCoreApplication::installTranslator(translator)) {
            installed = translator;
            return translator->filePath();
        }
        delete translator;
    }
    return {};
}

} // namespace tolvik
