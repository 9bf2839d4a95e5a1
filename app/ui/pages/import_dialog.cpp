#include "ui/pages/import_dialog.h"

#include "core/errors.h"
#include "core/importer.h"
#include "core/store.h"
#include "core/text.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

QFont monospace() {
    QFont font(u"Consolas"_s);
    font.setStyleHint(QFont::TypeWriter);
    font.setFamilies({u"Consolas"_s, u"DejaVu Sans Mono"_s, u"Liberation Mono"_s, u"monospace"_s});
    font.setPointSize(12);
    return font;
}

} // namespace

std::optional<QString> _pickFile(platform::FilePicker& picker) {
    try {
        const auto files = picker.pickFiles(u"Список сотрудников (CSV)"_s, {u"csv"_s, u"txt"_s}, false);
        if (files.empty() || !files.front().uri.isLocalFile())
            return std::nullopt;
        return readImportFile(files.front().uri.toLocalFile());
    } catch (const std::exception&) {
        // A file that cannot be read leaves the field as it was; the user sees that nothing came in.
        return std::nullopt;
    }
}

Dialog* showImportDialog(QWidget* screen, AppContext& ctx) {
    auto* dialog = new Dialog(screen, u"Импорт сотрудников"_s);
    dialog->setObjectName(u"importDialog"_s);
    auto* intro = makeLabel(u"Скопируйте строки из Excel и вставьте сюда. Или выберите CSV-файл: в Excel это "
                            u"«Сохранить как → CSV UTF-8»."_s,
                            u"body"_s, dialog->panel());
    intro->setWordWrap(true);
    dialog->body()->addWidget(intro);

    auto* sampleBox = new QFrame(dialog->panel());
    sampleBox->setProperty("role", u"shaded"_s);
    auto* sampleLayout = new QVBoxLayout(sampleBox);
    sampleLayout->setContentsMargins(12, 10, 12, 10);
    auto* sample = new QLabel(u"Колонки: ФИО; Должность; Требование; Дата; Периодичность\n"
                              u"Иванов Иван Иванович; Слесарь; Периодический медосмотр; 13.11.2025; 12\n"
                              u"Петрова Анна Сергеевна; Менеджер"_s,
                              sampleBox);
    sample->setObjectName(u"importSample"_s);
    sample->setFont(monospace());
    sample->setStyleSheet(u"background: transparent;"_s);
    sample->setWordWrap(true);
    sample->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sampleLayout->addWidget(sample);
    dialog->body()->addWidget(sampleBox);

    auto* field = new QPlainTextEdit(dialog->panel());
    field->setObjectName(u"importText"_s);
    field->setAccessibleName(u"Строки для импорта"_s);
    field->setPlaceholderText(u"Вставьте сюда строки из Excel (Ctrl+V)"_s);
    field->setFont(monospace());
    field->setTabChangesFocus(true);
    field->setLineWrapMode(QPlainTextEdit::NoWrap);
    const int line = QFontMetrics(field->font()).lineSpacing();
    const int frame = 2 * field->frameWidth() + 2 * int(field->document()->documentMargin()) + 8;
    field->setMinimumHeight(6 * line + frame);
    field->setMaximumHeight(9 * line + frame);
    dialog->body()->addWidget(field);

    auto* status = makeLabel(QString(), u"small"_s, dialog->panel());
    status->setObjectName(u"importStatus"_s);
    status->setWordWrap(true);
    status->hide();
    dialog->body()->addWidget(status);

    QPushButton* cancel = dialog->addCancel();
    QPushButton* choose = dialog->addSecondary(u"Выбрать файл"_s, {}, false);
    choose->setIcon(fontIcon(u"folder_open"_s, scheme().primary, 18));
    choose->setObjectName(u"importChoose"_s);
    QPushButton* run = dialog->addMain(u"Импортировать"_s, false, [] { return false; });
    run->setObjectName(u"importRun"_s);
    dialog->panel()->setFocusProxy(field);

    const auto setStatus = [status](const QString& text) {
        status->setText(text);
        status->setVisible(!text.isEmpty());
    };
    const auto setBusy = [cancel, choose, run](bool busy) {
        for (QPushButton* b : {cancel, choose, run})
            b->setEnabled(!busy);
    };

    QPointer<Dialog> self(dialog);
    QObject::connect(choose, &QPushButton::clicked, dialog, [self, field, &ctx, setStatus, setBusy] {
        setBusy(true);
        setStatus(QString());
        const std::optional<QString> text =
            ctx.platform.picker ? _pickFile(*ctx.platform.picker) : std::optional<QString>();
        if (!self)
            return;
        setBusy(false);
        if (!text)
            return;
        field->setPlainText(*text);
        setStatus(u"Файл прочитан, проверьте строки и нажмите «Импортировать»."_s);
    });

    QPointer<QWidget> anchor(screen);
    QObject::connect(run, &QPushButton::clicked, dialog, [self, field, &ctx, setStatus, setBusy, anchor] {
        const QString text = field->toPlainText();
        if (trimmed(text).isEmpty()) {
            setStatus(u"Вставьте строки из Excel или выберите файл."_s);
            return;
        }
        setBusy(true);
        ImportResult result;
        try {
            result = importCsv(ctx.store, text);
        } catch (const Error& e) {
            if (self) {
                setBusy(false);
                showToast(self, u"Не удалось импортировать: "_s + e.message());
            }
            return;
        }
        if (!self || self->isFinished())
            return;
        self->finish(true);
        if (anchor)
            _showResult(anchor, result.summary(), result.problems);
    });

    dialog->open();
    return dialog;
}

Dialog* _showResult(QWidget* screen, const QString& summary, const QStringList& problems) {
    auto* dialog = new Dialog(screen, u"Импорт завершён"_s);
    dialog->setObjectName(u"importResult"_s);
    auto* text = dialog->addText(summary);
    text->setObjectName(u"importSummary"_s);
    if (!problems.isEmpty()) {
        auto* heading = makeLabel(u"Проблемные строки (%1):"_s.arg(problems.size()), u"body"_s, dialog->panel());
        heading->setObjectName(u"importProblemsHeading"_s);
        heading->setStyleSheet(u"font-weight: 600;"_s);
        dialog->body()->addWidget(heading);
        auto* scroll = new QScrollArea(dialog->panel());
        scroll->setObjectName(u"importProblems"_s);
        scroll->setAccessibleName(u"Проблемные строки"_s);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QLabel(QStringList(problems.mid(0, kShownProblems)).join(u'\n'));
        list->setObjectName(u"importProblemList"_s);
        list->setProperty("role", u"small"_s);
        list->setWordWrap(true);
        list->setTextInteractionFlags(Qt::TextSelectableByMouse);
        list->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        scroll->setWidget(list);
        scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
        scroll->setMaximumHeight(180);
        const int lines = int(std::min<qsizetype>(problems.size(), kShownProblems));
        scroll->setMinimumHeight(std::min(180, lines * list->fontMetrics().lineSpacing() + 8));
        dialog->body()->addWidget(scroll);
    }
    dialog->addMain(u"Понятно"_s);
    dialog->open();
    return dialog;
}

} // namespace tolvik
