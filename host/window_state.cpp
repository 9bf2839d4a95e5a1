/*
 * Keeps the main window's rectangle and maximised flag in an INI file and fits a remembered
 * rectangle onto a present screen. windowStateFile chooses the path, and the read and write
 * functions share the same group and keys, which must stay in step. placedOnScreen picks a screen
 * and leaves the fitting to fittedInto.
 */
#include "window_state.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace tolvik::host {

QString windowStateFile() {
    const QString dataDir = qEnvironmentVariable("TOLVIK_DATA_DIR");
    if (!dataDir.isEmpty())
        return QDir(dataDir).filePath(u"window.ini"_s);
    // This QSettings is built just to learn its path, so the organisation and application names
    // must be set beforehand.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName())
        .fileName();
}

std::optional<WindowState> readWindowState(const QString& file) {
    if (!QFileInfo::exists(file))
        return std::nullopt;
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(u"window"_s);
    bool ok[4] = {};
    const WindowState state{{settings.value(u"x"_s).toInt(&ok[0]), settings.value(u"y"_s).toInt(&ok[1]),
                             settings.value(u"width"_s).toInt(&ok[2]), settings.value(u"height"_s).toInt(&ok[3])},
                            settings.value(u"maximized"_s).toBool()};
    // toInt reports false for a missing or non-numeric key, so one bad number discards the whole
    // state; a missing maximised flag merely reads as false.
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || state.rect.width <= 0 || state.rect.height <= 0)
        return std::nullopt;
    return state;
}

void writeWindowState(const QString& file, const WindowState& state) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(u"window"_s);
    settings.setValue(u"x"_s, state.rect.x);
    settings.setValue(u"y"_s, state.rect.y);
    settings.setValue(u"width"_s, state.rect.width);
    settings.setValue(u"height"_s, state.rect.height);
    settings.setValue(u"maximized"_s, state.maximized);
    settings.endGroup();
    settings.sync();
}

WindowRect placedOnScreen(const WindowRect& wanted) {
    const QRect rect(wanted.x, wanted.y, wanted.width, wanted.height);
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(rect);
        const qint64 area = qint64(common.width()) * common.height();
        // Only a real overlap can win, and a tie keeps the earlier screen. On two 1920-wide
        // screens side by side, a 1280-wide window at x 1620 overlaps them by 300 and 980, so the
        // second is chosen.
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    // With no screen at all there is nothing to fit into, and the rectangle is returned unchanged.
    if (!best)
        return wanted;
    const QRect free = best->availableGeometry();
    return fittedInto(wanted, {free.x(), free.y(), free.width(), free.height()});
}

} // namespace tolvik::host
