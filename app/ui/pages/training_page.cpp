/*
 * Shows the recorded training sessions as a searchable list of cards and offers the briefing
 * journals and medical examination lists for export. The store owns the sessions; _redraw filters
 * and sorts them into the model, and the delegate paints each row from the title and summary the
 * model returns. A change of the search text or of the store's sessions or employees leads back to
 * _redraw, which also chooses between the list and the empty state. Opening or adding a session is
 * left to the receiver of sessionOpened, where an empty id stands for a new one.
 */
#include "ui/pages/training_page.h"

#include "domain/people.h"
#include "domain/programs.h"
#include "store/store.h"
#include "domain/text.h"
#include "ui/outputs.h"
#include "ui/theme.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

constexpr int kRowHeight = 76;

// Numbered above Qt::UserRole to stay clear of Qt's own roles; the model answers it with the
// summary line and the delegate asks for it.
enum Role { kSummaryRole = Qt::UserRole + 1 };

// Has to be applied to both sides of a comparison: with ё turned into е in the query and in the
// name, «Семен» finds «Семён».
QString folded(QStringView text) {
    return normalizedName(text).replace(u'ё', u'е');
}

// Paints the whole card itself, so a new piece of text needs a role in SessionsModel as well as a
// place in paint.
class SessionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height is the same for each row and does not depend on the text, which is why paint
    // shortens long lines instead of wrapping them.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {kColumnWidth, kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Scheme& s = scheme();
        const QRect card = cardRect(option, 4);
        p->save();
        paintCard(p, card, option);
        const QRect icon(card.left() + 16, card.center().y() - 20, 40, 40);
        p->setPen(Qt::NoPen);
        p->setBrush(s.secondaryContainer);
        p->drawEllipse(icon);
        p->setPen(s.onSecondaryContainer);
        p->setFont(iconFont(22));
        p->drawText(icon, Qt::AlignCenter, u"school"_s);
        // QRect::right() is the last pixel inside the rectangle: with the card's left edge at 0
        // the icon covers 16 to 55 and the text starts at 71. The width then leaves 16 pixels free
        // at the card's right side.
        const int left = icon.right() + 16;
        const int width = card.right() - 16 - left;
        const QFont titleFont = uiFont(16, QFont::Medium), summaryFont = uiFont(14);
        p->setPen(s.onSurface);
        p->setFont(titleFont);
        // The title takes 24 pixels from 12 below the card's top, and the summary starts right
        // where it ends, at 36. Changing one offset means moving the other.
        p->drawText(QRect(left, card.top() + 12, width, 24), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        p->setPen(s.onSurfaceVariant);
        p->setFont(summaryFont);
        p->drawText(QRect(left, card.top() + 36, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(summaryFont).elidedText(index.data(kSummaryRole).toString(), Qt::ElideRight, width));
        p->restore();
    }
};

} // namespace

// Holds the rows in the order _redraw gives them and builds their texts on request, so no
// formatted strings are kept that could fall behind the session.
class SessionsModel : public RowsModel<SessionPtr> {
public:
    using RowsModel::RowsModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const SessionPtr* found = index.isValid() ? row(index.row()) : nullptr;
        if (!found)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return sessionTitle(**found);
        case kSummaryRole:
            return sessionSummary(**found);
        // The text on the card is drawn by the delegate, so a screen reader depends on this role
        // to get the title and summary together.
        case Qt::AccessibleTextRole:
            return sessionTitle(**found) + u", "_s + sessionSummary(**found);
        default:
            return {};
        }
    }
    // Gives null for a row that does not exist; sessionAt passes that on, and the activation
    // handler tests for it.
    SessionPtr session(int index) const {
        const SessionPtr* found = row(index);
        return found ? *found : nullptr;
    }
};

// A briefing is named by its type even if it has a protocol number. Other sessions show the number
// when there is one, so number 12 gives «Протокол № 12 · » and the date, and fall back to
// «Обучение» and the date.
QString sessionTitle(const TrainingSession& session) {
    const QString date = formatDate(session.date);
    if (session.isBriefing())
        return u"Инструктаж "_s + briefingTitle(session.briefingType) + u" · "_s + date;
    return session.protocolNumber.isEmpty() ? u"Обучение "_s + date
                                            : u"Протокол № "_s + session.protocolNumber + u" · "_s + date;
}

QString sessionSummary(const TrainingSession& session) {
    return programLabel(session.program) + u" · участников: "_s + QString::number(session.participants.size()) +
           u", сдали: "_s + QString::number(session.passedCount());
}

// An empty query matches each session. Otherwise a part of the protocol number or of one
// participant's name is enough.
bool sessionMatches(const AppStore& store, const TrainingSession& session, const QString& query) {
    const QString q = folded(query);
    if (q.isEmpty() || folded(session.protocolNumber).contains(q))
        return true;
    for (const SessionParticipant& p : session.participants) {
        if (folded(p.name).contains(q))
            return true;
        // The name recorded in the session was tried first; this tries the name the employee has
        // in the store now. Someone renamed since the training is found by either name, and a
        // participant the store no longer knows by the recorded one.
        if (const EmployeePtr e = store.employee(p.employeeId); e && folded(e->name).contains(q))
            return true;
    }
    return false;
}

// Builds the widgets first and calls _redraw last, because _redraw uses the count, header, stack,
// model and floating button without checking them.
TrainingPage::TrainingPage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"trainingPage"_s);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kColumnSide, 16, kColumnSide, 8);
    m_count = makeLabel(QString(), u"titleMedium"_s, header);
    m_count->setObjectName(u"sessionCount"_s);
    headerRow->addWidget(m_count);
    headerRow->addSpacing(16);
    m_search = new QLineEdit(header);
    m_search->setObjectName(u"sessionSearch"_s);
    m_search->setPlaceholderText(u"Поиск по номеру протокола или участнику"_s);
    m_search->setAccessibleName(u"Поиск обучения"_s);
    m_search->setClearButtonEnabled(true);
    // The clear button is an internal child of the line edit that exists only once it has been
    // enabled, so the search for it has to come after that call.
    for (QToolButton* clear : m_search->findChildren<QToolButton*>())
        clear->setAccessibleName(u"Очистить поиск"_s);
    m_search->setMaximumWidth(420);
    connect(m_search, &QLineEdit::textChanged, this, &TrainingPage::_redraw);
    headerRow->addWidget(m_search, 1);
    headerRow->addStretch();
    headerRow->addWidget(_documentsButton(header));
    m_header = centeredColumn(header, kColumnWidth, this);
    root->addWidget(m_header);

    m_body = new QStackedWidget(this);
    m_model = new SessionsModel(this);
    m_list = makeCardList(u"sessionsList"_s, u"Обучения"_s, m_model, new SessionDelegate, m_body);
    activateOnClickOrEnter(m_list, [this](const QModelIndex& index) {
        if (const SessionPtr s = m_model->session(index.row()))
            emit sessionOpened(s->id);
    });
    // The order of adding matters: the list becomes index 0 and the empty state index 1, the
    // numbers _redraw switches between.
    m_body->addWidget(m_list);
    auto* add = makeButton(u"Записать обучение"_s, u"filled"_s, u"add"_s, m_body);
    add->setObjectName(u"emptyAddSessionButton"_s);
    connect(add, &QPushButton::clicked, this, [this] { emit sessionOpened(QString()); });
    m_body->addWidget(makeEmptyState(u"sessionsEmpty"_s, u"school"_s, u"Обучений пока нет"_s,
                                     u"Запишите обучение и проверку знаний: сроки участников обновятся сами, "
                                     u"а протокол и файл для реестра будут готовы."_s,
                                     add, m_body));
    root->addWidget(m_body, 1);

    m_fab = makeButton(u"Обучение"_s, u"fab"_s, u"add"_s, this);
    m_fab->setObjectName(u"addSessionFab"_s);
    m_fab->setToolTip(u"Записать обучение и проверку знаний"_s);
    connect(m_fab, &QPushButton::clicked, this, [this] { emit sessionOpened(QString()); });
    forEditors(m_ctx, {add, m_fab});

    // Employees count as well as sessions, since the search looks at their present names and a
    // rename can change which rows match.
    connect(&m_ctx.store, &AppStore::changed, this, [this](const StoreChange& change) {
        if (change.touches(StoreChange::sessions) || change.touches(StoreChange::employees))
            _redraw();
    });
    _redraw();
}

SessionPtr TrainingPage::sessionAt(int row) const {
    return m_model->session(row);
}

// The floating button is in no layout, so it is placed by hand on each resize, 24 pixels from the
// right and bottom edges: on a page 1000 wide, a button 140 wide starts at 836.
void TrainingPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_fab->adjustSize();
    m_fab->move(width() - m_fab->width() - 24, height() - m_fab->height() - 24);
    // Keeps the button above the list it overlaps.
    m_fab->raise();
    // The list gets free space at its end equal to the button's height, its 24-pixel margin and 8
    // more, so that the last card can be scrolled clear of the button.
    leaveRoomBelow(m_list, m_fab->height() + 24 + 8);
}

// The menu is a child of the button and is built once. Its actions look up the store and the dates
// when chosen, so a page left open for days still exports current data.
QPushButton* TrainingPage::_documentsButton(QWidget* parent) {
    auto* button = makeButton(u"Журналы и медосмотры"_s, u"outlined"_s, u"description"_s, parent);
    button->setObjectName(u"briefingDocumentsButton"_s);
    auto* menu = new QMenu(button);
    menu->setObjectName(u"briefingDocumentsMenu"_s);
    const auto journal = [this, menu](const QString& text, BriefingJournalKind kind, OutputKind output) {
        menu->addAction(text, this, [this, kind, output] { exportBriefingJournal(this, m_ctx, kind, output); });
    };
    journal(u"Журнал вводного инструктажа (PDF)"_s, BriefingJournalKind::induction, OutputKind::briefingJournalPdf);
    journal(u"Журнал вводного инструктажа (CSV)"_s, BriefingJournalKind::induction, OutputKind::briefingJournalCsv);
    journal(u"Журнал инструктажа на рабочем месте (PDF)"_s, BriefingJournalKind::workplace,
            OutputKind::briefingJournalPdf);
    journal(u"Журнал инструктажа на рабочем месте (CSV)"_s, BriefingJournalKind::workplace,
            OutputKind::briefingJournalCsv);
    // Each department's own journal, when the people are in departments.
    const QStringList names = departments(m_ctx.store.employees());
    if (!names.isEmpty()) {
        QMenu* byDepartment = menu->addMenu(u"Журнал инструктажа на рабочем месте подразделения"_s);
        // The departments are read again each time the submenu opens, so people added or moved
        // since the page was built are taken into account.
        connect(byDepartment, &QMenu::aboutToShow, this, [this, byDepartment] {
            // Without clearing, each opening would add the whole list of departments once more.
            byDepartment->clear();
            for (const QString& d : departments(m_ctx.store.employees()))
                byDepartment->addAction(d, this, [this, d] {
                    exportBriefingJournal(this, m_ctx, BriefingJournalKind::workplace, OutputKind::briefingJournalPdf,
                                          d);
                });
        });
    }
    menu->addSeparator();
    // The examinations of the coming year, as the plan of examinations counts it.
    const auto year = [this] {
        const DateTime today = m_ctx.store.now().atMidnight();
        return std::pair{today, DateTime::fromDate(addMonths(today, 12).date().addDays(-1))};
    };
    menu->addAction(u"Список на медосмотр на год (PDF)"_s, this, [this, year] {
        const auto [from, to] = year();
        exportMedicalList(this, m_ctx, from, to, OutputKind::medicalListPdf);
    });
    menu->addAction(u"Список на медосмотр на год (CSV)"_s, this, [this, year] {
        const auto [from, to] = year();
        exportMedicalList(this, m_ctx, from, to, OutputKind::medicalListCsv);
    });
    menu->addAction(u"Направления на медосмотр на год (PDF)"_s, this, [this, year] {
        const auto [from, to] = year();
        exportReferrals(this, m_ctx, from, to);
    });
    button->setMenu(menu);
    return button;
}

// Rebuilds the rows from the store on each call, so no separate state has to be kept in step with
// the search. The counts and visibility follow from two sizes: the sessions in the store and the
// rows that matched.
void TrainingPage::_redraw() {
    const auto& all = m_ctx.store.sessions();
    const QString query = m_search->text();
    std::vector<SessionPtr> rows;
    // Walking backwards and then sorting stably puts the later recorded session first within a
    // day. Stored as A on 1 May, B on 3 May and C on 1 May, the rows start as C, B, A and end as
    // B, C, A; an unstable sort could swap C and A.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (sessionMatches(m_ctx.store, **it, query))
            rows.push_back(*it);
    // Newest first; of one day, the one recorded last.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SessionPtr& a, const SessionPtr& b) { return dayNumber(a->date) > dayNumber(b->date); });
    // A query of spaces alone counts as no query and shows the plain total; otherwise 2 matches
    // among 15 sessions read «Найдено: 2 из 15».
    m_count->setText(trimmed(query).isEmpty() ? u"Обучений: "_s + QString::number(rows.size())
                                              : u"Найдено: %1 из %2"_s.arg(rows.size()).arg(all.size()));
    // The header and the empty state depend on the stored sessions, not on the matches: a search
    // that finds nothing leaves an empty list with the search field still there to be changed.
    m_header->setVisible(!all.empty());
    m_body->setCurrentIndex(all.empty() ? 1 : 0);
    m_fab->setVisible(!all.empty() && !m_ctx.store.viewOnly());
    // Has to come last, because moving the rows into the model gives up the vector whose size the
    // count above reads.
    m_model->reset(std::move(rows));
}

} // namespace tolvik
