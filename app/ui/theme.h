#pragma once

#include "domain/models.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QApplication;

namespace tolvik {

// The colour roles of the program, generated once from the seed colour as tonal palettes (CIE LCh tones).
struct Scheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondaryContainer, onSecondaryContainer;
    QColor surface, surfaceDim, surfaceContainerLow, surfaceContainer, surfaceContainerHigh;
    QColor onSurface, onSurfaceVariant, outline, outlineVariant;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor scrim, inverseSurface, inverseOnSurface, inversePrimary;
};

inline constexpr QRgb kSeedColor = 0xFF1F6F4A;

const Scheme& scheme();
// Status colours are fixed, the same on every screen and in every report.
QColor statusColor(DueStatus status);
// The light fill behind a status text: the same colour at 12 % opacity.
QColor statusFill(DueStatus status);

// Loads the fonts from the library's resources and applies palette, style and style sheet to the application.
// Safe to call more than once.
void applyTheme(QApplication& app);

// The interface font family (Roboto once loaded) and the icon font family.
QString uiFontFamily();
QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont iconFont(int pixelSize);
// An icon drawn from the icon font by its ligature name ("event_note"), crisp at high pixel ratios.
QIcon fontIcon(const QString& name, const QColor& color, int pixelSize = 20);

} // namespace tolvik
