#pragma once

#include <QWidget>

class QScrollArea;

namespace tolvik {

struct AppContext;
class BottomSheet;

// «Справочник сроков»: every requirement kind and training programme of the catalogue in force today, with its
// period, the organisation's own where it set one, the acts it rests on, whom it concerns, its dates of force and
// when it was last checked. Opened over the shell from the help and the settings.
class RulesPage : public QWidget {
    Q_OBJECT
public:
    // With `kind`, opens scrolled to that kind's card.
    RulesPage(AppContext& context, QWidget* parent, const QString& kind = {});

signals:
    void closeRequested();

private:
    QScrollArea* m_scroll;
};

// The catalogue in use, as the settings and the page head it: «Справочник сроков от 16.12.2026 · встроенный».
QString rulesVersionLine();
// An organisation's own period as the screens name it: «по приказу организации: 6 мес.».
QString ruleOrgPeriodText(int months);

// The same list in a sheet over the window, scrolled to `kind`: opened from a requirement's sheet, whose edit stays
// as it was underneath.
BottomSheet* showRulesSheet(QWidget* anchor, AppContext& context, const QString& kind);

} // namespace tolvik
