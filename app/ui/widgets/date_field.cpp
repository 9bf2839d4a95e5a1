/*
 * Lets a date be typed or picked and keeps three things in step: the text of the line, the last
 * accepted date in m_date and the message below. Typed text goes through _parse, which gives
 * either a date or the reason against it. An accepted date is stored during typing; check, run
 * when editing ends, also shows the reason for a refusal. The calendar and setDate write a date in
 * without _parse. setDate itself is silent, so dateChanged is emitted by the paths that start with
 * the user and by check.
 */
#include "ui/widgets/date_field.h"

#include "domain/models.h"
#include "domain/text.h"
#include "formats/importer.h"
#include "ui/widgets/common.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

QString typedDateProblem(QStringView text) {
    const QString t = trimmed(text);
    DateFault fault = DateFault::shape;
    // An empty line is no problem here; whether it is allowed is decided in _parse.
    if (t.isEmpty() || parseTypedDate(t, fault))
        return QString();
    return fault == DateFault::noSuchDay ? u"Такой даты нет: "_s + t : u"Не понятна дата: нужна в виде дд.мм.гггг"_s;
}

namespace {

// A line for a date asks for the room a date takes, not the room of a line of text, so that three of them fit in a
// row of a form.
class DateEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QSize sizeHint() const override {
        const QSize line = QLineEdit::sizeHint();
        const QFontMetrics metrics(font());
        const int text = metrics.horizontalAdvance(u'x') * 17; // what QLineEdit asks for its text
        // With a line of 160, an x of 7 and a date text of 70 the hint is 160 - 119 + 70 = 111.
        // The min keeps it from growing beyond the usual width.
        return {std::min(line.width(), line.width() - text + metrics.horizontalAdvance(u"00.00.0000 "_s)),
                line.height()};
    }
};

} // namespace

DateField::DateField(const QString& label, QDate date, QWidget* parent)
    : QWidget(parent)
    , m_date(date)
    , m_first(kFirstPickableDate)
    , m_last(kLastPickableDate)
    , m_pickerTitle(label.isEmpty() ? u"Дата прохождения"_s : label) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = makeLabel(label, u"fieldLabel"_s, this);
    layout->addWidget(caption);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_edit = new DateEdit(this);
    m_edit->setObjectName(u"dateField"_s);
    m_edit->setAccessibleName(label);
    m_edit->setPlaceholderText(u"дд.мм.гггг"_s);
    m_edit->setToolTip(u"Введите дату: 07.03.2025, 7.3.25 или 07032025 — или выберите её в календаре"_s);
    m_edit->setMaxLength(20);
    caption->setBuddy(m_edit);
    row->addWidget(m_edit, 1);
    m_pick = makeButton(QString(), u"outlined"_s, u"calendar_today"_s, this);
    m_pick->setObjectName(u"dateButton"_s);
    m_pick->setAccessibleName(u"Выбрать в календаре"_s);
    m_pick->setToolTip(u"Выбрать в календаре"_s);
    row->addWidget(m_pick);
    layout->addLayout(row);

    m_problem = new QLabel(this);
    m_problem->setObjectName(u"dateProblem"_s);
    m_problem->setProperty("role", u"error"_s);
    m_problem->setWordWrap(true);
    m_problem->hide();
    layout->addWidget(m_problem);

    // Comes after the line and the message label are built, since it writes to both.
    setDate(date);

    // textEdited reports typing but not setText, so setDate and the rewriting below do not come
    // back here.
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        // While typing only a complete, real date counts; the reason for anything else waits until the user
        // leaves the field, so that «3» on the way to «31.03.2025» is not scolded.
        QString problem;
        if (const std::optional<QDate> typed = _parse(&problem)) {
            m_problem->hide();
            if (*typed != m_date) {
                m_date = *typed;
                emit dateChanged(m_date);
            }
        }
    });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        // An accepted entry is rewritten in the standard form, and a permitted empty one stays
        // empty. A refused entry is left as typed, to be corrected.
        if (check())
            m_edit->setText(m_date.isValid() ? formatDate(DateTime::fromDate(m_date)) : QString());
    });
    connect(m_pick, &QPushButton::clicked, this, [this] {
        // The field may be gone by the time a date is picked, so the callback checks a QPointer
        // instead of using `this`.
        QPointer<DateField> self(this);
        QDate last = m_last.isValid() ? m_last : kLastPickableDate;
        // The calendar ends at the earlier limit: with m_last 01.01.2100 and m_latest 15.06.2025
        // it offers days up to 15.06.2025.
        if (m_latest.isValid())
            last = std::min(last, m_latest);
        pickDate(this, m_date, m_pickerTitle, m_first.isValid() ? m_first : QDate(1900, 1, 1), last,
                 [self](QDate picked) {
                     if (!self)
                         return;
                     self->setDate(picked);
                     // setDate emits nothing, so the signal is sent here, even if the same day was
                     // picked again.
                     emit self->dateChanged(picked);
                 });
    });
}

void DateField::setDate(QDate date) {
    m_date = date;
    m_edit->setText(date.isValid() || !m_emptyAllowed ? formatDate(DateTime::fromDate(date)) : QString());
    m_problem->hide();
}

// Three outcomes: a valid date, an invalid QDate for a permitted empty line, or nullopt with
// `problem` filled in. Callers must tell the last two apart.
std::optional<QDate> DateField::_parse(QString* problem) const {
    const QString text = m_edit->text().trimmed();
    if (text.isEmpty() && m_emptyAllowed)
        return QDate();
    if (text.isEmpty()) {
        *problem = u"Укажите дату в виде дд.мм.гггг."_s;
        return std::nullopt;
    }
    if (const QString why = typedDateProblem(text); !why.isEmpty()) {
        *problem = why;
        return std::nullopt;
    }
    const QDate date = parseTypedDate(text)->date();
    // Both ends belong to the range, and an invalid end sets no limit on its side.
    if ((m_first.isValid() && date < m_first) || (m_last.isValid() && date > m_last)) {
        *problem = u"Дата должна быть не раньше %1 и не позже %2."_s.arg(formatDate(DateTime::fromDate(m_first)),
                                                                         formatDate(DateTime::fromDate(m_last)));
        return std::nullopt;
    }
    if (m_latest.isValid() && date > m_latest) {
        *problem = m_latestProblem;
        return std::nullopt;
    }
    return date;
}

// Just stores the limits: the present date and message are not judged again until the next edit or
// check.
void DateField::setRange(QDate first, QDate last) {
    m_first = first;
    m_last = last;
}

void DateField::showProblem(const QString& problem) {
    m_problem->setText(problem);
    m_problem->setAccessibleName(problem);
    m_problem->setVisible(!problem.isEmpty());
}

QString DateField::problem() const {
    // Hiding the label leaves its old text in place, so the hidden state decides whether there is
    // a problem.
    return m_problem->isHidden() ? QString() : m_problem->text();
}

// On failure m_date keeps the last accepted date, so a caller must look at the result before using
// it.
bool DateField::check() {
    QString problem;
    const std::optional<QDate> typed = _parse(&problem);
    if (!typed) {
        showProblem(problem);
        return false;
    }
    m_problem->hide();
    // Usually typing has stored the date already and nothing is emitted. It can differ if the
    // range was widened after a refused entry.
    if (*typed != m_date) {
        m_date = *typed;
        emit dateChanged(m_date);
    }
    return true;
}

} // namespace tolvik
