#pragma once

// The pieces the cards of the settings column are made of, shared by the files that build them.

#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tolvik::settings {

// A titled card added to `column`; returns the card's layout (its parent widget is the card).
QVBoxLayout* section(QVBoxLayout* column, QWidget* parent, const QString& title, const QString& name);
QLabel* smallText(const QString& text, QWidget* parent);
QPushButton* outlined(const QString& text, const QString& icon, const QString& name, QWidget* parent);

} // namespace tolvik::settings
