/*
 * Builds a page of fixed help text once, in the constructor: a title bar, then a scrolling column
 * of headed blocks with bullets, and a support line at the end. The texts sit in one local table,
 * and a loop turns each entry into a heading and its bullet rows. The page navigates nowhere
 * itself; the back button and the button under the block on periods are passed on as the signals
 * closeRequested and rulesRequested, which the owner has to handle.
 */
#include "ui/pages/help_page.h"

#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

HelpPage::HelpPage(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"helpPage"_s);
    const Scheme& s = scheme();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* title = new TitleBar(this, true);
    title->setTitle(u"Справка"_s);
    connect(title, &TitleBar::backClicked, this, &HelpPage::closeRequested);
    root->addWidget(title);

    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport, which makes the long bullets wrap. With the
    // horizontal bar switched off below, a column of fixed width could run out of reach in a
    // narrow window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 20, 24, 32);
    layout->setSpacing(10);

    // Blocks appear in the order of this table. The heading «Периодичность» is also compared by
    // its text in the loop below, so rewording it here alone would drop the button that follows
    // that block.
    const std::pair<QString, QStringList> blocks[] = {
        {u"С чего начать"_s,
         {u"Откройте вкладку «Сотрудники» и нажмите «Сотрудник». Достаточно ФИО, должность — по желанию."_s,
          u"Откройте карточку сотрудника и нажмите «Требование»: выберите медосмотр, обучение, инструктаж или СИЗ."_s,
          u"Укажите дату прохождения — программа посчитает следующий срок и покажет статус."_s}},
        {u"Статусы"_s,
         {u"«Просрочено» — срок уже прошёл, сотрудника нельзя допускать к работе."_s,
          u"«В 30 днях» — пора записывать на процедуру."_s, u"«В порядке» — дата ещё далеко."_s}},
        {u"Периодичность"_s,
         {u"В справочнике стоят типовые сроки: медосмотр — 12 месяцев, обучение по охране труда — 36, инструктаж на "
          u"рабочем месте — 6, СИЗ — 12."_s,
          u"Значения справочные: если у вас другой срок, выберите «Своя периодичность» и укажите месяцы вручную."_s}},
        {u"Отчёты"_s,
         {u"Журнал выгружается в PDF (для печати), CSV и книгу Excel — раздел «Настройки» → «Журнал»."_s,
          u"Отчёты сохраняются в папку «Толвик» внутри «Документов» (её можно сменить в настройках); второй файл того "
          u"же дня "
          u"получает номер «(2)», «(3)»… и не заменяет первый."_s,
          u"Резервная копия — файл JSON. Сохраняйте её перед переустановкой системы и для переноса на другой "
          u"компьютер."_s}},
        {u"Клавиши"_s,
         {u"Ctrl+1, Ctrl+2, Ctrl+3 — «Сроки», «Сотрудники», «Настройки»."_s,
          u"Ctrl+F — поиск сотрудника по ФИО или должности."_s,
          u"Ctrl+M — «Матрица»: сотрудники и сроки по видам требований, с выгрузкой в Excel и PDF."_s,
          u"Ctrl+N — новый сотрудник (в списке сотрудников) или новое требование (в карточке сотрудника)."_s,
          u"Ctrl+S — «Сохранить» в окне требования; Esc — закрыть окно или вернуться назад."_s,
          u"Delete на выбранной карточке — удалить её (программа спросит подтверждение)."_s,
          u"Enter и пробел нажимают выбранную кнопку; Tab переходит к следующей. F1 — эта справка."_s}},
        {u"Что важно помнить"_s,
         {u"Программа не заменяет медицинское заключение и не принимает кадровых решений."_s,
          u"Не вносите диагнозы и содержание медицинских заключений — только факт и дату прохождения."_s,
          u"Периодичность и перечень процедур сверяйте с действующими требованиями и документами сотрудников."_s}},
    };
    // Extra space goes between blocks only; the first one starts right at the column's top margin.
    bool first = true;
    for (const auto& [head, bullets] : blocks) {
        if (!first)
            layout->addSpacing(14);
        first = false;
        layout->addWidget(makeLabel(head, u"titleMedium"_s, column));
        for (const QString& text : bullets) {
            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            auto* dot = new QLabel(column);
            dot->setFixedSize(6, 6);
            // The radius is half of the 6-pixel side, which turns the square label into a round
            // dot. The colour is written into the style as text, so it stays as it was when the
            // page was built.
            dot->setStyleSheet(u"background: %1; border-radius: 3px;"_s.arg(s.primary.name()));
            // The top margin lowers the dot to the first line of its text, and the stretch under
            // it keeps it there when the text wraps to several lines.
            auto* dotHolder = new QVBoxLayout;
            dotHolder->setContentsMargins(4, 8, 0, 0);
            dotHolder->addWidget(dot);
            dotHolder->addStretch();
            row->addLayout(dotHolder);
            auto* label = new QLabel(text, column);
            label->setWordWrap(true);
            row->addWidget(label, 1);
            layout->addLayout(row);
        }
        // The periods themselves, with the acts they rest on, are one click away from their explanation.
        if (head == u"Периодичность"_s) {
            auto* rules = makeButton(u"Справочник сроков"_s, u"outlined"_s, u"menu_book"_s, column);
            rules->setObjectName(u"helpRules"_s);
            rules->setAccessibleName(u"Справочник сроков: периодичность и основания"_s);
            connect(rules, &QPushButton::clicked, this, &HelpPage::rulesRequested);
            layout->addSpacing(4);
            // Left alignment keeps the button at its own width; without it the layout would
            // stretch it across the column.
            layout->addWidget(rules, 0, Qt::AlignLeft);
        }
    }
    layout->addSpacing(20);
    auto* support = new QLabel(u"Вопросы и поддержка: "_s + QStringLiteral(TOLVIK_SUPPORT_EMAIL), column);
    support->setObjectName(u"supportLine"_s);
    support->setProperty("role", u"link"_s);
    // The address can be selected and copied with the mouse or the keyboard, but a click does not
    // open it.
    support->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(support);
    layout->addStretch();

    auto* holder = new QWidget;
    holder->setObjectName(u"scrollContent"_s);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // The column takes the whole width up to 760 pixels, as it alone has a stretch factor. Beyond
    // that the two side stretches share the rest equally and centre it: a viewport of 1000 leaves
    // 120 on each side.
    column->setMaximumWidth(760);
    holderLayout->addStretch(0);
    holderLayout->addWidget(column, 1);
    holderLayout->addStretch(0);
    scroll->setWidget(holder);
    root->addWidget(scroll, 1);
}

} // namespace tolvik
