#include "ui/theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

struct Lch {
    double l, c, h; // h in radians
};

double srgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double linearToSrgb(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}
double labF(double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
}
double labFInv(double t) {
    return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
}

constexpr double kWx = 0.95047, kWy = 1.0, kWz = 1.08883;

Lch toLch(QColor c) {
    const double r = srgbToLinear(c.redF()), g = srgbToLinear(c.greenF()), b = srgbToLinear(c.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kWx), fy = labF(y / kWy), fz = labF(z / kWz);
    const double l = 116 * fy - 16, a = 500 * (fx - fy), bb = 200 * (fy - fz);
    return {l, std::hypot(a, bb), std::atan2(bb, a)};
}

// sRGB of an LCh colour; false when it lies outside the sRGB gamut.
bool fromLch(const Lch& lch, double rgb[3]) {
    const double a = lch.c * std::cos(lch.h), b = lch.c * std::sin(lch.h);
    const double fy = (lch.l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const double x = kWx * labFInv(fx), y = kWy * labFInv(fy), z = kWz * labFInv(fz);
    const double lin[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
                           -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                           0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        if (lin[i] < -1e-4 || lin[i] > 1 + 1e-4)
            inside = false;
        rgb[i] = std::clamp(linearToSrgb(std::clamp(lin[i], 0.0, 1.0)), 0.0, 1.0);
    }
    return inside;
}

// One tone of a tonal palette: the hue and chroma of the palette at lightness `tone`, with the chroma reduced
// as far as needed to stay within sRGB.
QColor tone(const Lch& palette, double tone) {
    double rgb[3];
    double lo = 0, hi = palette.c;
    if (!fromLch({tone, hi, palette.h}, rgb)) {
        for (int i = 0; i < 24; ++i) {
            const double mid = (lo + hi) / 2;
            (fromLch({tone, mid, palette.h}, rgb) ? lo : hi) = mid;
        }
        fromLch({tone, lo, palette.h}, rgb);
    }
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
}

Scheme buildScheme() {
    const Lch seed = toLch(QColor::fromRgb(kSeedColor));
    const Lch primary{0, std::max(seed.c, 36.0), seed.h};
    const Lch secondary{0, primary.c / 3, seed.h};
    const Lch neutral{0, 3, seed.h};
    const Lch neutralVariant{0, 7, seed.h};
    const Lch errorPal = toLch(QColor::fromRgb(0xFFB3261E));

    Scheme s;
    s.primary = tone(primary, 40);
    s.onPrimary = tone(primary, 100);
    s.primaryContainer = tone(primary, 90);
    s.onPrimaryContainer = tone(primary, 12);
    s.secondaryContainer = tone(secondary, 90);
    s.onSecondaryContainer = tone(secondary, 12);
    s.surface = tone(neutral, 98.5);
    s.surfaceDim = tone(neutral, 88);
    s.surfaceContainerLow = tone(neutral, 96.5);
    s.surfaceContainer = tone(neutral, 95);
    s.surfaceContainerHigh = tone(neutral, 92.5);
    s.onSurface = tone(neutral, 12);
    s.onSurfaceVariant = tone(neutralVariant, 34);
    s.outline = tone(neutralVariant, 54);
    s.outlineVariant = tone(neutralVariant, 82);
    s.error = QColor::fromRgb(0xFFB3261E);
    s.onError = Qt::white;
    s.errorContainer = tone(errorPal, 92);
    s.onErrorContainer = tone(errorPal, 14);
    s.scrim = QColor(0, 0, 0, 90);
    s.inverseSurface = tone(neutral, 22);
    s.inverseOnSurface = tone(neutral, 95);
    s.inversePrimary = tone(primary, 80);
    return s;
}

QString hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}
QString rgba(const QColor& c, double alpha) {
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(alpha * 255));
}

// Style sheets take images only by file name, and this Qt has no SVG reader: the drop-down arrow of choice
// fields is drawn from the icon font once per run into a private temporary folder.
QString arrowImage(const QColor& color) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(u"arrow_drop_down.png"_s);
    if (!QFileInfo::exists(path))
        fontIcon(u"arrow_drop_down"_s, color, 24).pixmap(QSize(24, 24), 2.0).save(path);
    return path;
}

QString styleSheet(const Scheme& s) {
    QString css = uR"(
* { font-family: "%FONT%"; }
QWidget { color: %onSurface%; font-size: 14px; }
QToolTip { color: %inverseOnSurface%; background: %inverseSurface%; border: none; padding: 4px 8px; border-radius: 4px; }

#appRoot, #shell, #page, QStackedWidget#destinations { background: %surface%; }
QScrollArea, QScrollArea > QWidget > QWidget#scrollContent { background: transparent; border: none; }
QListView { background: %surface%; border: none; outline: none; }

QLabel[role="headline"] { font-size: 26px; font-weight: 500; }
QLabel[role="title"] { font-size: 20px; font-weight: 500; }
QLabel[role="titleMedium"] { font-size: 16px; font-weight: 500; }
QLabel[role="body"] { font-size: 14px; }
QLabel[role="hint"] { color: %onSurfaceVariant%; }
QLabel[role="small"] { color: %onSurfaceVariant%; font-size: 12px; }
QLabel[role="link"] { color: %primary%; }

#titleBar { background: %surface%; border-bottom: 1px solid %outlineVariant%; }
#titleBar QLabel#titleText { font-size: 20px; font-weight: 500; }
#titleBar QLabel#orgLine { font-size: 12px; color: %onSurfaceVariant%; }

#navBar { background: %surfaceContainer%; border-top: 1px solid %outlineVariant%; }
QToolButton[role="nav"] { border: none; background: transparent; color: %onSurfaceVariant%; font-size: 12px;
    font-weight: 500; padding: 4px 0 6px 0; }
QToolButton[role="nav"]:checked { color: %onSurface%; }
QToolButton[role="nav"]:focus { background: %surfaceContainerHigh%; border-radius: 12px; }

QPushButton { border-radius: 20px; padding: 0 20px; min-height: 40px; font-weight: 500; border: none;
    background: transparent; color: %primary%; }
QPushButton:focus { outline: none; }
QPushButton[role="filled"] { background: %primary%; color: %onPrimary%; }
QPushButton[role="filled"]:hover { background: %primaryHover%; }
QPushButton[role="filled"]:focus { border: 2px solid %onPrimaryContainer%; }
QPushButton[role="danger"] { background: %error%; color: %onError%; }
QPushButton[role="danger"]:focus { border: 2px solid %onErrorContainer%; }
QPushButton[role="tonal"] { background: %secondaryContainer%; color: %onSecondaryContainer%; }
QPushButton[role="outlined"] { border: 1px solid %outline%; color: %primary%; background: transparent; }
QPushButton[role="outlined"]:hover, QPushButton[role="text"]:hover { background: %primaryHoverLight%; }
QPushButton[role="outlined"]:focus { border: 2px solid %primary%; }
QPushButton[role="text"] { padding: 0 12px; }
QPushButton[role="text"]:focus { background: %primaryHoverLight%; }
QPushButton[role="textDanger"] { color: %error%; padding: 0 12px; }
QPushButton[role="textDanger"]:hover, QPushButton[role="textDanger"]:focus { background: %errorHover%; }
QPushButton[role="fab"] { background: %primaryContainer%; color: %onPrimaryContainer%; border-radius: 16px;
    min-height: 56px; padding: 0 20px 0 16px; font-size: 14px; }
QPushButton[role="fab"]:hover { background: %primaryContainerHover%; }
QPushButton[role="fab"]:focus { border: 2px solid %primary%; }
QPushButton[role="chip"] { border: 1px solid %outline%; border-radius: 8px; min-height: 32px; padding: 0 14px;
    color: %onSurfaceVariant%; background: transparent; }
QPushButton[role="chip"]:checked { background: %secondaryContainer%; color: %onSecondaryContainer%;
    border-color: %secondaryContainer%; }
QPushButton[role="chip"]:focus { border: 2px solid %primary%; }
QPushButton[role="fileRow"] { border-radius: 12px; background: %surfaceContainer%; padding: 0; text-align: left;
    color: %onSurface%; }
QPushButton[role="fileRow"]:hover, QPushButton[role="fileRow"]:focus { background: %surfaceContainerHigh%; }
QPushButton:disabled { color: %disabled%; }

QToolButton[role="icon"] { border: none; border-radius: 20px; background: transparent; min-width: 40px; min-height: 40px; }
QToolButton[role="icon"]:hover, QToolButton[role="icon"]:focus { background: %surfaceContainerHigh%; }
QToolButton[role="icon"]::menu-indicator { image: none; width: 0; }

QLineEdit, QPlainTextEdit, QComboBox { background: %surface%; border: 1px solid %outline%; border-radius: 6px;
    padding: 8px 12px; selection-background-color: %primaryContainer%; selection-color: %onPrimaryContainer%; }
QLineEdit, QComboBox { min-height: 22px; }
QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border: 2px solid %primary%; padding: 7px 11px; }
QComboBox::drop-down { border: none; width: 36px; subcontrol-origin: padding; subcontrol-position: center right; }
QComboBox::down-arrow { image: url(%ARROW%); width: 24px; height: 24px; }
QComboBox QAbstractItemView { background: %surfaceContainer%; border: 1px solid %outlineVariant%;
    selection-background-color: %secondaryContainer%; selection-color: %onSecondaryContainer%; padding: 4px; outline: none; }
QSpinBox { background: %surface%; border: 1px solid %outline%; border-radius: 6px; padding: 8px 12px; min-height: 22px;
    selection-background-color: %primaryContainer%; selection-color: %onPrimaryContainer%; }
QSpinBox:focus { border: 2px solid %primary%; padding: 7px 11px; }
QLabel[role="fieldLabel"] { color: %onSurfaceVariant%; font-size: 12px; font-weight: 500; }
QLabel[role="error"] { color: %error%; font-size: 12px; }

QMenu { background: %surfaceContainer%; border: 1px solid %outlineVariant%; border-radius: 4px; padding: 6px 0; }
QMenu::item { padding: 8px 24px 8px 16px; background: transparent; }
QMenu::item:selected { background: %surfaceContainerHigh%; }
QMenu::icon { padding-left: 12px; }

QFrame#dialogPanel { background: %surfaceContainerHigh%; border-radius: 28px; }
QFrame#sheetPanel { background: %surfaceContainerLow%; border-top-left-radius: 28px; border-top-right-radius: 28px; }
QFrame[role="card"] { background: %surfaceContainerLow%; border: 1px solid %outlineVariant%; border-radius: 12px; }
QFrame[role="shaded"] { background: %surfaceContainer%; border-radius: 12px; }
QFrame[role="primaryBox"] { background: %primaryContainer%; border-radius: 12px; }
QFrame[role="clickCard"] { background: %surfaceContainerLow%; border: 1px solid %outlineVariant%; border-radius: 12px; }
QFrame[role="clickCard"]:hover { background: %surfaceContainer%; }
QFrame[role="clickCard"]:focus { border: 2px solid %primary%; }
QLabel#toast { background: %inverseSurface%; color: %inverseOnSurface%; border-radius: 6px; }
QLabel#toast QPushButton#toastAction { background: transparent; color: %inversePrimary%; border: none; padding: 6px 10px;
    font-weight: 500; }
QLabel#toast QPushButton#toastAction:hover, QLabel#toast QPushButton#toastAction:focus {
    background: rgba(255, 255, 255, 0.12); }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %outlineVariant%; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: %outline%; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QCalendarWidget QWidget#qt_calendar_navigationbar { background: %surfaceContainerHigh%; }
QCalendarWidget QToolButton { color: %onSurface%; background: transparent; border: none; padding: 6px; font-weight: 500; }
QCalendarWidget QToolButton:hover { background: %surfaceContainer%; border-radius: 4px; }
QCalendarWidget QAbstractItemView { background: %surfaceContainerHigh%; selection-background-color: %primary%;
    selection-color: %onPrimary%; outline: none; }
QCalendarWidget QAbstractItemView:disabled { color: %disabled%; }
QCalendarWidget QSpinBox { background: %surface%; border: 1px solid %outline%; border-radius: 4px; padding: 2px 4px; }
)"_s;
    const std::pair<QString, QString> roles[] = {
        {u"%primaryHoverLight%"_s, rgba(s.primary, 0.08)},
        {u"%primaryHover%"_s, hex(s.primary.lighter(112))},
        {u"%primaryContainerHover%"_s, hex(s.primaryContainer.darker(104))},
        {u"%errorHover%"_s, rgba(s.error, 0.08)},
        {u"%disabled%"_s, rgba(s.onSurface, 0.38)},
        {u"%onPrimaryContainer%"_s, hex(s.onPrimaryContainer)},
        {u"%primaryContainer%"_s, hex(s.primaryContainer)},
        {u"%onPrimary%"_s, hex(s.onPrimary)},
        {u"%primary%"_s, hex(s.primary)},
        {u"%onSecondaryContainer%"_s, hex(s.onSecondaryContainer)},
        {u"%secondaryContainer%"_s, hex(s.secondaryContainer)},
        {u"%surfaceContainerHigh%"_s, hex(s.surfaceContainerHigh)},
        {u"%surfaceContainerLow%"_s, hex(s.surfaceContainerLow)},
        {u"%surfaceContainer%"_s, hex(s.surfaceContainer)},
        {u"%surface%"_s, hex(s.surface)},
        {u"%onSurfaceVariant%"_s, hex(s.onSurfaceVariant)},
        {u"%onSurface%"_s, hex(s.onSurface)},
        {u"%outlineVariant%"_s, hex(s.outlineVariant)},
        {u"%outline%"_s, hex(s.outline)},
        {u"%onErrorContainer%"_s, hex(s.onErrorContainer)},
        {u"%onError%"_s, hex(s.onError)},
        {u"%error%"_s, hex(s.error)},
        {u"%inverseSurface%"_s, hex(s.inverseSurface)},
        {u"%inverseOnSurface%"_s, hex(s.inverseOnSurface)},
        {u"%inversePrimary%"_s, hex(s.inversePrimary)},
        {u"%FONT%"_s, uiFontFamily()},
        {u"%ARROW%"_s, arrowImage(s.onSurfaceVariant)},
    };
    for (const auto& [key, value] : roles)
        css.replace(key, value);
    return css;
}

class AppStyle : public QProxyStyle {
public:
    AppStyle()
        : QProxyStyle(QStyleFactory::create(u"Fusion"_s)) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QString g_uiFamily = u"Roboto"_s;
QString g_iconFamily = u"Material Icons"_s;

void loadFonts() {
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    for (const QString& name : {u"Roboto-Regular.ttf"_s, u"Roboto-Medium.ttf"_s, u"Roboto-Bold.ttf"_s}) {
        const int id = QFontDatabase::addApplicationFont(u":/fonts/"_s + name);
        if (id >= 0 && name == u"Roboto-Regular.ttf"_s)
            g_uiFamily = QFontDatabase::applicationFontFamilies(id).value(0, g_uiFamily);
    }
    const int icons = QFontDatabase::addApplicationFont(u":/fonts/MaterialIcons-Regular.ttf"_s);
    if (icons >= 0)
        g_iconFamily = QFontDatabase::applicationFontFamilies(icons).value(0, g_iconFamily);
}

} // namespace

const Scheme& scheme() {
    static const Scheme s = buildScheme();
    return s;
}

QColor statusColor(DueStatus status) {
    switch (status) {
    case DueStatus::overdue:
        return QColor::fromRgb(0xFFB3261E);
    case DueStatus::soon:
        return QColor::fromRgb(0xFFB26A00);
    case DueStatus::ok:
        break;
    }
    return QColor::fromRgb(0xFF1F6F4A);
}

QColor statusFill(DueStatus status) {
    QColor c = statusColor(status);
    c.setAlphaF(0.12f);
    return c;
}

QString uiFontFamily() {
    loadFonts();
    return g_uiFamily;
}

QFont uiFont(int pixelSize, QFont::Weight weight) {
    QFont f(uiFontFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont iconFont(int pixelSize) {
    loadFonts();
    QFont f(g_iconFamily);
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QIcon fontIcon(const QString& name, const QColor& color, int pixelSize) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(iconFont(pixelSize));
        p.setPen(color);
        p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, name);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void applyTheme(QApplication& app) {
    loadFonts();
    const Scheme& s = scheme();
    app.setStyle(new AppStyle);
    QPalette pal = app.style()->standardPalette();
    pal.setColor(QPalette::Window, s.surface);
    pal.setColor(QPalette::WindowText, s.onSurface);
    pal.setColor(QPalette::Base, s.surface);
    pal.setColor(QPalette::AlternateBase, s.surfaceContainer);
    pal.setColor(QPalette::Text, s.onSurface);
    pal.setColor(QPalette::Button, s.surfaceContainer);
    pal.setColor(QPalette::ButtonText, s.onSurface);
    pal.setColor(QPalette::Highlight, s.primary);
    pal.setColor(QPalette::HighlightedText, s.onPrimary);
    pal.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    pal.setColor(QPalette::ToolTipBase, s.inverseSurface);
    pal.setColor(QPalette::ToolTipText, s.inverseOnSurface);
    pal.setColor(QPalette::Link, s.primary);
    pal.setColor(QPalette::Mid, s.outlineVariant);
    pal.setColor(QPalette::Disabled, QPalette::Text, s.outline);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, s.outline);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, s.outline);
    app.setPalette(pal);
    app.setFont(uiFont(14));
    app.setStyleSheet(styleSheet(s));
}

} // namespace tolvik
