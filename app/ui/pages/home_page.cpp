/*
 * Shows requirements as a list of cards under counters, filter chips, a department box and output
 * buttons. Every refresh goes through _redraw(), which takes the requirements covered by the
 * department, counts them, keeps those that fit the filter and hands the rows to HomeModel, from
 * which ItemCardDelegate reads what it paints. The covered requirements are cached in m_sorted, so
 * whatever changes the store's data or the department has to reset it before redrawing, while a
 * filter switch keeps it. Changes made from the page go to the store and come back through its
 * changed signal.
 */
#include "ui/pages/home_page.h"
#include "ui/pages/department_choice.h"

#include "domain/people.h"
#include "store/store.h"
#include "domain/text.h"
#include "ui/pages/item_sheet.h"
#include "ui/theme.h"
#include "ui/undo.h"
#include "ui/widgets/card.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/toast.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

constexpr int kColumn = kColumnWidth;
constexpr int kSide = kColumnSide;

namespace {

// Numbering starts above Qt::UserRole so that these roles cannot collide with Qt's own. The
// delegate asks for them and HomeModel::data() answers.
enum Role { kPersonRole = Qt::UserRole + 1, kDueRole, kBadgeRole, kStatusRole };

// Status and days are worked out once in _redraw(), for one moment, so the stripe, the badge and
// the counters agree however late the row is painted.
struct HomeRow {
    ItemPtr item;
    DueStatus status;
    std::optional<int> days;
};

} // namespace

// The shown list. Texts are made when a row is painted, so a redraw of 60,000 requirements only sorts and counts.
class HomeModel : public RowsModel<HomeRow> {
public:
    using RowsModel::RowsModel;

    // The names are replaced before the base class gets the rows, so anything that reads the new
    // rows during its reset already finds the matching names. Both containers are moved from and
    // are of no use to the caller afterwards.
    void reset(std::vector<HomeRow>&& rows, QHash<QString, QString>&& names) {
        m_names = std::move(names);
        RowsModel::reset(std::move(rows));
    }

    // An invalid index or a row that is not found gives an empty value. The lookup has to come
    // before the local reference named row, which hides the method of the same name.
    QVariant data(const QModelIndex& index, int role) const override {
        const HomeRow* found = index.isValid() ? row(index.row()) : nullptr;
        if (!found)
            return {};
        const HomeRow& row = *found;
        switch (role) {
        case Qt::DisplayRole:
            return row.item->title;
        case kPersonRole:
            return _person(row);
        case kDueRole:
            return _due(row);
        case kBadgeRole:
            return statusBadgeText(row.status, row.days, BadgeWording::brief);
        case kStatusRole:
            return int(row.status);
        // The card is painted as a whole and has no child labels to read out, so a screen reader
        // gets its four texts joined in one string.
        case Qt::AccessibleTextRole:
            return QStringList{row.item->title, _person(row), _due(row),
                               statusBadgeText(row.status, row.days, BadgeWording::brief)}
                .join(u", "_s);
        default:
            return {};
        }
    }

    // Null when there is no such row, for example when the list has no current card; _open() and
    // the Delete key both rely on that.
    ItemPtr item(int index) const {
        const HomeRow* found = row(index);
        return found ? found->item : nullptr;
    }

private:
    // Names are looked up by employee id in the map built by _redraw(). An id that is not in it
    // gets a substitute text, so the card still has its second line.
    QString _person(const HomeRow& row) const {
        const auto it = m_names.constFind(row.item->employeeId);
        return it == m_names.constEnd() ? u"Сотрудник удалён"_s : *it;
    }
    static QString _due(const HomeRow& row) {
        const auto due = row.item->dueAt();
        return due ? u"Срок до "_s + formatDate(*due) : u"Срок не истекает"_s;
    }

    QHash<QString, QString> m_names;
};

namespace {

class ItemCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // One height for all rows, independent of their texts. The three lines end 12 + 24 + 22 + 20 =
    // 78 pixels below the card's top, so a change of the line heights in paint() has to be weighed
    // against this number.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kColumn, 98}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Scheme& s = scheme();
        const QRect card = cardRect(option, 5);
        const auto status = DueStatus(index.data(kStatusRole).toInt());
        p->save();
        const QPainterPath shape = paintCard(p, card, option);
        // A second save confines the clip to the status stripe: the 6-pixel bar is cut to the
        // card's outline, and the restore lifts the clip before the badge and the texts are drawn.
        p->save();
        p->setClipPath(shape);
        p->fillRect(QRect(card.left(), card.top(), 6, card.height()), statusColor(status));
        p->restore();

        // The badge is measured first because its width decides how much is left for the texts.
        // With a card from 0 to 699 and a badge 100 wide, the badge starts at 699 - 20 - 100 = 579
        // and the texts get 579 - 16 - 24 = 539 pixels.
        const QString badge = index.data(kBadgeRole).toString();
        const QSize bs = badgeSize(badge);
        const QRect badgeBox(card.right() - 20 - bs.width(), card.center().y() - bs.height() / 2, bs.width(),
                             bs.height());
        paintBadge(*p, badgeBox, status, badge);

        const int left = card.left() + 24;
        const int textWidth = badgeBox.left() - 16 - left;
        const QFont titleFont = uiFont(16, QFont::Medium), bodyFont = uiFont(14), hintFont = uiFont(13);
        p->setPen(s.onSurface);
        p->setFont(titleFont);
        int y = card.top() + 12;
        // Draws one line with the current pen, cut with an ellipsis at the badge, and moves y down
        // by its height. The order of the calls is therefore the order on the card, and the pen
        // changed before the last call colours only the due date.
        const auto line = [&](const QString& text, const QFont& font, int height) {
            p->setFont(font);
            p->drawText(QRect(left, y, textWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(font).elidedText(text, Qt::ElideRight, textWidth));
            y += height;
        };
        line(index.data(Qt::DisplayRole).toString(), titleFont, 24);
        line(index.data(kPersonRole).toString(), bodyFont, 22);
        p->setPen(s.onSurfaceVariant);
        line(index.data(kDueRole).toString(), hintFont, 20);
        p->restore();
    }
};

// Builds one clickable counter. The label for the figure is returned through number and belongs to
// the card, so the pointer is valid only as long as the card is; _redraw() writes the counts into
// it. The callback is kept by the connection and goes with the card too.
QWidget* summaryCard(const QString& caption, const QColor& color, QLabel*& number, const QString& name, QWidget* parent,
                     std::function<void()> onClick) {
    auto* card = new ClickableCard(parent);
    card->setObjectName(name);
    card->setMinimumHeight(92);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(2);
    number = new QLabel(u"0"_s, card);
    number->setObjectName(name + u"Number"_s);
    number->setStyleSheet(
        u"font-size: 32px; font-weight: 500; color: %1; background: transparent;"_s.arg(color.name()));
    auto* text = makeLabel(caption, u"hint"_s, card);
    text->setStyleSheet(u"background: transparent;"_s);
    layout->addWidget(number);
    layout->addWidget(text);
    card->setAccessibleName(caption);
    QObject::connect(card, &ClickableCard::clicked, card, std::move(onClick));
    return card;
}

} // namespace

HomePage::HomePage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"homePage"_s);
    // Set before the _redraw() at the end of the constructor, which counts the days left from it.
    m_now = m_ctx.store.now();
    const Scheme& s = scheme();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(kSide, 20, kSide, 8);
    headerLayout->setSpacing(14);

    auto* counters = new QHBoxLayout;
    counters->setSpacing(12);
    // The slots are fixed: 0 is overdue, 1 is soon, 2 is the total. _redraw() fills them by these
    // numbers. A click on a counter sets the same filter as the matching chip.
    counters->addWidget(summaryCard(u"Просрочено"_s, statusColor(DueStatus::overdue), m_counters[0],
                                    u"counterOverdue"_s, header, [this] { setFilter(Filter::overdue); }),
                        1);
    counters->addWidget(summaryCard(u"В 30 днях"_s, statusColor(DueStatus::soon), m_counters[1], u"counterSoon"_s,
                                    header, [this] { setFilter(Filter::soon); }),
                        1);
    counters->addWidget(
        summaryCard(u"Всего"_s, s.primary, m_counters[2], u"counterAll"_s, header, [this] { setFilter(Filter::all); }),
        1);
    headerLayout->addLayout(counters);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The order has to follow the numeric values of Filter, because _redraw() checks chip i when
    // the filter's value equals i.
    const std::pair<QString, Filter> chipSpecs[] = {{u"Все"_s, Filter::all},
                                                    {u"Просрочено"_s, Filter::overdue},
                                                    {u"30 дней"_s, Filter::soon},
                                                    {u"В порядке"_s, Filter::ok}};
    for (size_t i = 0; i < 4; ++i) {
        auto* chip = makeChip(chipSpecs[i].first, header);
        chip->setObjectName(u"chip%1"_s.arg(i));
        const Filter f = chipSpecs[i].second;
        connect(chip, &QPushButton::clicked, this, [this, f] { setFilter(f); });
        chips->addWidget(chip);
        m_chips[i] = chip;
    }
    chips->addStretch();
    m_department = new QComboBox(header);
    m_department->setObjectName(u"homeDepartment"_s);
    m_department->setAccessibleName(u"Подразделение"_s);
    m_department->setToolTip(u"Сроки, счётчики и отчёты — по одному подразделению"_s);
    m_department->setMinimumContentsLength(16);
    // The box is sized for about 16 characters, so a long department name cannot widen the row of
    // chips.
    m_department->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The cached requirements were chosen for the former department, so they are dropped before
    // the redraw. The handler uses m_list, which is created further down; the box is filled only
    // at the end of the constructor, when the list exists.
    connect(m_department, &QComboBox::currentIndexChanged, this, [this] {
        m_sorted.reset();
        _redraw();
        m_list->scrollToTop();
    });
    chips->addWidget(m_department);
    headerLayout->addLayout(chips);

    m_outputs = new QWidget(header);
    auto* outputs = new QHBoxLayout(m_outputs);
    outputs->setContentsMargins(0, 0, 0, 0);
    outputs->setSpacing(8);
    const std::tuple<QString, QString, QString, HomeOutput> outputSpecs[] = {
        {u"Лист допуска (PDF)"_s, u"outputAdmission"_s, u"fact_check"_s, HomeOutput::admission},
        {u"План медосмотров (PDF)"_s, u"outputPlan"_s, u"picture_as_pdf"_s, HomeOutput::plan},
        {u"Календарь (.ics)"_s, u"outputCalendar"_s, u"event"_s, HomeOutput::calendar}};
    for (const auto& [text, name, icon, output] : outputSpecs) {
        auto* button = makeButton(text, u"outlined"_s, icon, m_outputs);
        button->setObjectName(name);
        // The kind is copied into the handler, since the table of specs is gone once the
        // constructor returns.
        connect(button, &QPushButton::clicked, this, [this, kind = output] { _output(kind); });
        outputs->addWidget(button);
    }
    auto* matrix = makeButton(u"Матрица"_s, u"outlined"_s, u"grid_on"_s, m_outputs);
    matrix->setObjectName(u"outputMatrix"_s);
    matrix->setToolTip(u"Сотрудники и сроки по видам требований (Ctrl+M)"_s);
    connect(matrix, &QPushButton::clicked, this, &HomePage::matrixRequested);
    outputs->addWidget(matrix);
    outputs->addStretch();
    headerLayout->addWidget(m_outputs);
    root->addWidget(centeredColumn(header, kColumn, this));

    // _redraw() picks the pages by number, so the order of the addWidget() calls matters: 0 is the
    // list, 1 the note that nothing fits the filter, 2 the invitation for a store without
    // requirements.
    m_body = new QStackedWidget(this);
    m_model = new HomeModel(this);
    m_list = makeCardList(u"homeList"_s, u"Сроки"_s, m_model, new ItemCardDelegate, m_body);
    m_list->setCursor(Qt::PointingHandCursor);
    activateOnClickOrEnter(m_list, [this](const QModelIndex& index) { _open(index); });
    m_list->installEventFilter(this); // Delete on the focused card
    m_body->addWidget(m_list);

    auto* nothing = makeLabel(u"Здесь пока пусто"_s, u"hint"_s, m_body);
    nothing->setObjectName(u"homeNothing"_s);
    nothing->setAlignment(Qt::AlignCenter);
    m_body->addWidget(nothing);

    auto* demo = makeButton(u"Посмотреть на примере"_s, u"filled"_s, u"auto_awesome"_s, m_body);
    demo->setObjectName(u"homeDemo"_s);
    connect(demo, &QPushButton::clicked, this,
            [this] { guarded(this, u"Не удалось сохранить: "_s, [this] { m_ctx.store.seedDemo(); }); });
    forEditors(m_ctx, {demo});
    auto* empty = makeEmptyState(u"homeEmpty"_s, u"event_available"_s, u"Сроки пока не заведены"_s,
                                 u"Добавьте сотрудников и отметьте, когда они проходили медосмотр,\nинструктаж или "
                                 u"получали СИЗ — дальше программа считает сама."_s,
                                 demo, m_body);
    m_body->addWidget(empty);
    root->addWidget(m_body, 1);

    // The departments are refilled before the redraw, because _redraw() reads the chosen one from
    // the box.
    connect(&m_ctx.store, &AppStore::changed, this, [this](const StoreChange& change) {
        // The list shows requirements and their people; a setting changes nothing in it.
        if (!change.touches(StoreChange::items) && !change.touches(StoreChange::employees))
            return;
        m_sorted.reset();
        if (change.whole || change.touches(StoreChange::employees))
            _fillDepartments();
        _redraw();
    });
    _fillDepartments();
    _redraw();
}

// Index 0 stands for everyone, so it, like no selection at all, gives an empty department. The
// moment is read from the store at each call and is not the m_now that the list is counted with.
PeopleFilter HomePage::peopleFilter() const {
    return PeopleFilter{m_department->currentIndex() > 0 ? m_department->currentText() : QString(), false,
                        m_ctx.store.now()};
}

void HomePage::_fillDepartments() {
    // The choice survives while its department still exists; otherwise the list shows everyone again.
    const QString chosen = peopleFilter().department;
    fillDepartmentChoice(m_department, m_ctx.store.employees());
    // The box fell back to everyone, so the cached requirements of the vanished department no
    // longer fit. They are only dropped here; the callers run _redraw() next, which collects them
    // again.
    if (m_department->currentIndex() == 0 && !chosen.isEmpty())
        m_sorted.reset();
}

// Takes the current moment again, so choosing a filter, even the one already set, also brings the
// days left up to date. The new rows are shown from the top.
void HomePage::setFilter(Filter filter) {
    m_filter = filter;
    m_now = m_ctx.store.now();
    _redraw();
    m_list->scrollToTop();
}

void HomePage::_redraw() {
    // The order does not depend on the moment, so a filter switch reuses it until the store changes.
    // The dismissed are in the archive, not among the deadlines.
    if (!m_sorted)
        m_sorted = coveredItems(m_ctx.store.sortedItems(), m_ctx.store.employees(), peopleFilter());
    const std::vector<ItemPtr>& all = *m_sorted;
    std::vector<HomeRow> shown;
    // Only a starting guess: of 60,000 requirements a narrower filter reserves room for 15,000,
    // and the vector grows if more fit.
    shown.reserve(m_filter == Filter::all ? all.size() : all.size() / 4);
    size_t overdue = 0, soon = 0;
    // Counting comes before filtering, so the counters describe the whole department whichever
    // chip is chosen.
    for (const ItemPtr& item : all) {
        const auto days = item->daysLeft(m_now);
        const DueStatus status = statusForDays(days);
        overdue += status == DueStatus::overdue;
        soon += status == DueStatus::soon;
        const bool keep = m_filter == Filter::all || (m_filter == Filter::overdue && status == DueStatus::overdue) ||
                          (m_filter == Filter::soon && status == DueStatus::soon) ||
                          (m_filter == Filter::ok && status == DueStatus::ok);
        if (keep)
            shown.push_back({item, status, days});
    }
    // A map by id spares a search through the employees for each painted card. It holds all
    // employees of the store, not just those of the department.
    QHash<QString, QString> names;
    names.reserve(qsizetype(m_ctx.store.employees().size()));
    for (const EmployeePtr& e : m_ctx.store.employees())
        names.insert(e->id, e->name);

    m_counters[0]->setText(QString::number(overdue));
    m_counters[1]->setText(QString::number(soon));
    m_counters[2]->setText(QString::number(all.size()));
    // The chips are set from m_filter and not from the click, so a filter chosen on a counter
    // moves the mark as well.
    for (size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(size_t(m_filter) == i);
    // A department or the archive that leaves nothing still has outputs and is no empty program.
    const bool noneAtAll = m_ctx.store.items().empty();
    m_outputs->setVisible(!noneAtAll);

    // Has to be read before the rows are moved into the model on the next line.
    const bool anything = !shown.empty();
    m_model->reset(std::move(shown), std::move(names));
    // An empty store is tested first. With ten requirements and none overdue, the overdue filter
    // shows page 1 and keeps the output buttons; with no requirements at all, page 2 appears and
    // the buttons are hidden.
    if (noneAtAll)
        m_body->setCurrentIndex(2);
    else
        m_body->setCurrentIndex(anything ? 0 : 1);
}

// Without an exportOutput callback the buttons do nothing. The output follows the department, but
// not the chosen chip, which is no part of peopleFilter().
void HomePage::_output(HomeOutput output) {
    // The flow checks what each output needs (employees, requirements with a due date) and says so.
    if (m_ctx.exportOutput)
        m_ctx.exportOutput(this, output, peopleFilter());
}

// Delete is consumed only when there is a current card to ask about; otherwise the event goes on
// to the base class and the list handles it as usual.
bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (const ItemPtr item = m_model->item(m_list->currentIndex().row())) {
            askToDeleteItem(this, m_ctx.store, item);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The sheet gets the requirement held by the shown row; an index without a row opens nothing.
void HomePage::_open(const QModelIndex& index) {
    if (const ItemPtr item = m_model->item(index.row()))
        showItemSheet(this, m_ctx, item->employeeId, item);
}

} // namespace tolvik
