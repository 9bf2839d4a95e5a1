#pragma once

#include <QDate>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvik {

// Why a typed text is no date, in the words shown under a date field; empty when it is one (or is empty).
QString typedDateProblem(QStringView text);

// A date typed as «дд.мм.гггг» (also «д.м.гг» and «ддммгггг») or chosen in the calendar beside it. A text that
// is no date is refused under the field, in words, as soon as the field is left, and the last good date stays the
// field's value. A field for a date that may be left out takes an empty text as no date (an invalid QDate).
class DateField : public QWidget {
    Q_OBJECT
public:
    DateField(const QString& label, QDate date, QWidget* parent);

    QDate date() const { return m_date; }
    // An invalid date empties the field.
    void setDate(QDate date);
    void setEmptyAllowed(bool allowed) { m_emptyAllowed = allowed; }
    // The days the field takes (and its calendar offers); an invalid end leaves that side open. Unless set, from
    // kFirstPickableDate to kLastPickableDate.
    void setRange(QDate first, QDate last);
    // The calendar's heading; the field's label unless told («Дата прохождения» for a field without one).
    void setPickerTitle(const QString& title) { m_pickerTitle = title; }
    // A date after `latest` is refused with `problem` under the field, and the calendar ends there.
    void setLatest(QDate latest, const QString& problem) {
        m_latest = latest;
        m_latestProblem = problem;
    }
    // Checks the text as it stands: true when it is the field's date; otherwise shows why under the field.
    bool check();
    QLineEdit* edit() const { return m_edit; }
    // Shows a reason under the field (one found by the form the field is in); an empty one hides it.
    void showProblem(const QString& problem);
    // The reason shown under the field, or empty.
    QString problem() const;

signals:
    void dateChanged(QDate date);

private:
    // The date of the text, or the reason it is none.
    std::optional<QDate> _parse(QString* problem) const;

    QDate m_date;
    QDate m_first;
    QDate m_last;
    bool m_emptyAllowed = false;
    QString m_pickerTitle;
    QDate m_latest;
    QString m_latestProblem;
    QLineEdit* m_edit;
    QPushButton* m_pick;
    QLabel* m_problem;
};

} // namespace tolvik
