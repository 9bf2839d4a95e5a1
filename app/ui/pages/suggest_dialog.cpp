/*
 * Works out which typical requirements an employee lacks, lets the user tick them in a dialog and
 * stores the ticked ones as control items. Suggestions come from the position and class of work,
 * are reduced by the kinds the employee already has, and become rows of check boxes. The function
 * returns as soon as the dialog is open; saving happens later, in the handler of the dialog's
 * finished signal. That handler works on its own copies of the suggestions and box pointers,
 * matched by index, and uses one date for the whole batch.
 */
#include "ui/pages/suggest_dialog.h"

#include "domain/errors.h"
#include "store/store.h"
#include "domain/suggestions.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <algorithm>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace tolvik {

// With nothing to offer, `done` is called with false before this returns null. Otherwise it is
// called from the finished handler, after the caller already has the dialog. The context is held
// by reference until then, so it must outlive the dialog.
Dialog* showSuggestDialog(QWidget* screen, AppContext& ctx, const EmployeePtr& employee,
                          std::function<void(bool)> done) {
    // Calling an empty std::function throws, so the optional callback goes through this check on
    // each path.
    const auto finishWith = [done](bool added) {
        if (done)
            done(added);
    };
    // One item of a kind is enough to leave that kind out, whatever its dates: the dialog adds
    // missing requirements and does not renew existing ones.
    QSet<QString> existing;
    for (const ItemPtr& item : ctx.store.itemsFor(employee->id))
        existing.insert(item->kind);
    std::vector<Suggestion> candidates;
    // On the store's day, with the periods the organisation set for itself.
    for (Suggestion& s :
         suggestFor(employee->position, employee->workClass, ctx.store.now().date(), ctx.store.organisation().periods))
        if (!existing.contains(s.kind))
            candidates.push_back(std::move(s));
    if (candidates.empty()) {
        // The message needs a visible screen to appear on; the callback below runs in either case.
        if (screen->isVisible())
            showToast(screen, u"Типовые требования для этой должности уже заведены"_s);
        finishWith(false);
        return nullptr;
    }

    auto* dialog = new Dialog(screen, u"Типовые требования"_s);
    dialog->setObjectName(u"suggestDialog"_s);
    QString who = employee->name;
    if (!employee->position.isEmpty())
        who += u" · "_s + employee->position;
    auto* whoLabel = makeLabel(who, u"small"_s, dialog->panel());
    whoLabel->setObjectName(u"suggestWho"_s);
    whoLabel->setWordWrap(true);
    dialog->body()->addWidget(whoLabel);

    auto* scroll = new QScrollArea(dialog->panel());
    scroll->setObjectName(u"suggestList"_s);
    scroll->setAccessibleName(u"Типовые требования"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(10);
    std::vector<QCheckBox*> boxes;
    // boxes[i] must stay the check box of candidates[i], because the finished handler pairs them
    // by index. Skipping or reordering rows here would save the wrong requirements.
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Suggestion& s = candidates[i];
        auto* row = new QWidget(rows);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        auto* box = new QCheckBox(presetByKind(s.kind).title, row);
        box->setObjectName(u"suggest_"_s + s.kind);
        box->setChecked(true);
        // The period comes first, then the reason, then the basis; an empty basis is dropped
        // together with its separator.
        const QString subtitle =
            periodLabel(s.months) + u" · "_s + s.reason + (s.basis.isEmpty() ? QString() : u" · "_s + s.basis);
        box->setAccessibleName(presetByKind(s.kind).title);
        box->setAccessibleDescription(subtitle);
        auto* sub = makeLabel(subtitle, u"small"_s, row);
        sub->setWordWrap(true);
        sub->setContentsMargins(28, 0, 0, 0);
        rowLayout->addWidget(box);
        rowLayout->addWidget(sub);
        rowsLayout->addWidget(row);
        boxes.push_back(box);
    }
    rowsLayout->addStretch();
    // The rows were created without a parent; the scroll area takes ownership of them here.
    scroll->setWidget(rows);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    // As tall as the rows up to a limit; a longer list scrolls.
    scroll->setMinimumHeight(std::min(rows->sizeHint().height() + 8, 320));
    dialog->body()->addWidget(scroll);
    // One date for every ticked row: today unless the user knows when they were really passed.
    const QDate today = ctx.store.now().date();
    auto* dateField = new DateField(u"Дата прохождения"_s, today, dialog->panel());
    dateField->setObjectName(u"suggestDate"_s);
    // The latest date allowed is the store's day when the dialog opened, the same day that the
    // field starts with.
    dateField->setLatest(today, u"Дата прохождения в будущем: укажите сегодняшнюю или более раннюю."_s);
    dialog->body()->addWidget(dateField);
    auto* note = makeLabel(QString(), u"small"_s, dialog->panel());
    note->setObjectName(u"suggestDateNote"_s);
    note->setWordWrap(true);
    const auto showDate = [note, today](QDate date) {
        const QString when = date == today ? u"сегодня"_s : formatDate(DateTime::fromDate(date));
        note->setText(u"Дата прохождения — "_s + when + u". Даты потом можно поправить в карточке."_s);
    };
    // The first call fills the note by hand, since dateChanged reports only later changes.
    showDate(today);
    QObject::connect(dateField, &DateField::dateChanged, note, showDate);
    dialog->body()->addWidget(note);

    dialog->addCancel();
    // A date typed and not yet left is checked here: a wrong one keeps the dialog open with the reason shown.
    QPushButton* add = dialog->addMain(QString(), false, [dateField] {
        if (dateField->check())
            return true;
        dateField->edit()->setFocus(Qt::OtherFocusReason);
        return false;
    });
    // Keeps the button in step with the ticks: three ticked rows give «Добавить (3)», none gives
    // the plain word and a disabled button. The accessible name is copied from the text so that a
    // screen reader hears the same count.
    const auto recount = [add, boxes] {
        const auto n = std::count_if(boxes.begin(), boxes.end(), [](QCheckBox* b) { return b->isChecked(); });
        add->setText(n > 0 ? u"Добавить (%1)"_s.arg(n) : u"Добавить"_s);
        add->setAccessibleName(add->text());
        add->setEnabled(n > 0);
    };
    for (QCheckBox* box : boxes)
        QObject::connect(box, &QCheckBox::toggled, dialog, recount);
    // The main button was created without text, so it needs one count before the dialog opens.
    recount();

    // Saving happens after this function has returned, and the screen may be gone by then; the
    // guarded pointer lets the handler skip the message in that case.
    QPointer<QWidget> anchor(screen);
    QObject::connect(dialog, &Modal::finished, dialog,
                     [&ctx, employee, candidates, boxes, dateField, anchor, finishWith](bool accepted) {
                         std::vector<Suggestion> chosen;
                         for (size_t i = 0; i < candidates.size(); ++i)
                             if (boxes[i]->isChecked())
                                 chosen.push_back(candidates[i]);
                         // Cancelling and accepting with nothing ticked end alike: nothing is
                         // saved and the callback gets false.
                         if (!accepted || chosen.empty()) {
                             finishWith(false);
                             return;
                         }
                         // Today keeps the hour, as every requirement added today does.
                         const DateTime now = ctx.store.now();
                         // The store's time is read again on closing. With the clock at 14:30,
                         // today's date is saved as 14:30 today, while an earlier date goes
                         // through fromDate. If midnight passed while the dialog was open, the
                         // date it started with counts as an earlier one.
                         const QDate chosenDate = dateField->date();
                         const DateTime passedAt = chosenDate == now.date() ? now : DateTime::fromDate(chosenDate);
                         // Set after each successful save, so if the third of four items fails,
                         // the callback still gets true and the caller learns of the two already
                         // stored.
                         bool added = false;
                         try {
                             for (const Suggestion& s : chosen) {
                                 ControlItem item;
                                 item.id = newId();
                                 item.employeeId = employee->id;
                                 item.kind = s.kind;
                                 item.title = presetByKind(s.kind).title;
                                 item.passedAt = passedAt;
                                 // The period comes from the suggestion, which was worked out with
                                 // the organisation's own periods, so what is stored matches what
                                 // the row showed.
                                 item.periodMonths = s.months;
                                 ctx.store.saveItem(item);
                                 added = true;
                             }
                         } catch (const Error& e) {
                             // What was saved before the failure stays; the rest is not attempted.
                             if (anchor)
                                 showToast(anchor, u"Не удалось сохранить: "_s + e.message());
                         }
                         finishWith(added);
                     });
    dialog->open();
    return dialog;
}

} // namespace tolvik
