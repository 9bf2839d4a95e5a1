#include "domain/rules.h"
#include "ui/lirva_app.h"
#include "ui/pages/help_page.h"
#include "ui/pages/item_sheet.h"
#include "ui/pages/psycho_notice.h"
#include "ui/pages/rules_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/suggest_dialog.h"
#include "ui/shell.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

// The catalogue of rules on the screens: the settings' card and the organisation's periods, the «Справочник сроков»
// page, the basis under a requirement's period, the suggestions' bases, and the notice about psychiatric
// examinations still kept with a period.

namespace tolvik::test {
namespace {

class RulesUiTest : public UiTest {
protected:
    // A loaded catalogue is current for the whole program: the next test starts from the shipped one.
    ~RulesUiTest() override { useShippedRules(); }

    static QByteArray shippedBytes() {
        (void)shippedRules(); // registers the resources
        QFile file(u":/rules/catalogue.json"_s);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(files.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QString labelText(QObject* parent, const char* name) {
        auto* label = child<QLabel>(parent, name);
        return label ? label->text() : QString();
    }
    ItemPtr addItem(const EmployeePtr& e, const QString& kind, DateTime passed, int months) {
        ControlItem i;
        i.id = newId();
        i.employeeId = e->id;
        i.kind = kind;
        i.title = presetByKind(kind).title;
        i.passedAt = passed;
        i.periodMonths = months;
        return store.saveItem(i);
    }

    TempDir files;
};

// A catalogue that checks out replaces the one in use and is kept; a damaged one changes nothing, and the card says
// the reader's own reason.
TEST_F(RulesUiTest, SettingsLoadsACatalogueOrSaysWhyNot) {
    auto* page = show(new SettingsPage(ctx, &window));
    auto* version = child<QLabel>(page, "rulesVersion");
    auto* message = child<QLabel>(page, "rulesMessage");
    EXPECT_EQ(version->text(), u"Справочник сроков от 16.12.2026 · встроенный"_s);

    QJsonObject damaged = QJsonDocument::fromJson(shippedBytes()).object();
    QJsonArray entries = damaged[u"entries"_s].toArray();
    QJsonObject first = entries[0].toObject();
    first[u"months"_s] = u"двенадцать"_s;
    entries[0] = first;
    damaged[u"entries"_s] = entries;
    const QByteArray damagedBytes = QJsonDocument(damaged).toJson();
    QString why;
    ASSERT_FALSE(parseRulesCatalogue(damagedBytes, &why));
    fakes.picker.pickPaths({writeFile(u"damaged.json"_s, damagedBytes)});
    click(child(page, "rulesLoad"));
    EXPECT_EQ(message->text(), why);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(&currentRules(), &shippedRules());
    EXPECT_EQ(version->text(), u"Справочник сроков от 16.12.2026 · встроенный"_s);
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(u"rules.json"_s)));

    QByteArray newer = shippedBytes();
    newer.replace("Справочник сроков от 16.12.2026", "Справочник сроков от 01.02.2027");
    fakes.picker.pickPaths({writeFile(u"newer.json"_s, newer)});
    click(child(page, "rulesLoad"));
    EXPECT_EQ(currentRules().version, u"Справочник сроков от 01.02.2027"_s);
    EXPECT_EQ(version->text(), u"Справочник сроков от 01.02.2027 · загружен из файла"_s);
    EXPECT_TRUE(message->text().contains(u"Справочник сроков от 01.02.2027"_s));
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(u"rules.json"_s)));
    ASSERT_EQ(fakes.picker.pickRequests.size(), 2u);
    EXPECT_EQ(fakes.picker.pickRequests.back().extensions, QStringList{u"json"_s});
}

// The organisation's own period is kept with the organisation and is what a new requirement and the typical
// requirements propose; an emptied field gives the catalogue's back.
TEST_F(RulesUiTest, OrganisationPeriodIsTheDefaultOfTheSheetAndTheSuggestions) {
    auto* page = show(new SettingsPage(ctx, &window));
    auto* medical = child<QLineEdit>(page, "orgPeriod_medosmotr");
    EXPECT_EQ(page->findChild<QLineEdit*>(u"orgPeriod_custom"_s), nullptr);
    EXPECT_EQ(medical->placeholderText(), u"12"_s);
    medical->setFocus();
    QTest::keyClicks(medical, u"18"_s);
    EXPECT_EQ(store.organisation().periods, (OrgPeriods{{u"medosmotr"_s, 18}}));

    const auto worker = employee(u"Сидоров Пётр"_s, u"Слесарь"_s);
    BottomSheet* sheet = showItemSheet(page, ctx, worker->id);
    auto* period = child<QComboBox>(sheet, "periodField");
    EXPECT_EQ(period->currentData().toInt(), 18);
    EXPECT_EQ(period->currentText(), u"18 месяцев"_s);
    EXPECT_TRUE(labelText(sheet, "basisLine").startsWith(u"по приказу организации: 18 мес."_s));
    sheet->finish(false);

    Dialog* dialog = showSuggestDialog(page, ctx, worker);
    ASSERT_NE(dialog, nullptr);
    const RuleEntry* rule = ruleFor(u"medosmotr", testNow().date());
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(child<QCheckBox>(dialog, "suggest_medosmotr")->accessibleDescription(),
              u"18 месяцев · работа связана с вредными или опасными условиями — раз в год · "_s + basisText(*rule));
    dialog->finish(false);

    medical->clear();
    EXPECT_TRUE(store.organisation().periods.isEmpty());
    sheet = showItemSheet(page, ctx, worker->id);
    EXPECT_EQ(child<QComboBox>(sheet, "periodField")->currentData().toInt(), 12);
}

// On 16.12.2026 the psychiatric examination has no period: the page says «бессрочно» and rests it on the acts of
// that day; an organisation's own period shows beside the catalogue's.
TEST_F(RulesUiTest, PageListsTheRulesInForce) {
    clockNow = DateTime{2026, 12, 16, 9, 0};
    Organisation org = store.organisation();
    org.periods.insert(u"ot_instr_workplace"_s, 3);
    store.setOrganisation(org);
    auto* page = show(new RulesPage(ctx, &window));
    EXPECT_EQ(labelText(page, "rulesVersion"), u"Справочник сроков от 16.12.2026 · встроенный"_s);

    auto* psycho = child<QWidget>(page, "rule_psycho");
    ASSERT_NE(psycho, nullptr);
    EXPECT_EQ(labelText(psycho, "rulePeriod"), u"бессрочно"_s);
    EXPECT_EQ(labelText(psycho, "ruleOwnPeriod"), u"без периодичности"_s);
    const QString text = labelText(psycho, "ruleText");
    EXPECT_TRUE(text.contains(u"Основание: Приказ Минздрава России от 20.05.2022 № 342н, п. 5; Приказ Минздрава "
                              u"России от 02.07.2025 № 392н"_s))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u"повторять каждые 5 лет не нужно"_s));
    bool dated = false;
    for (auto* label : psycho->findChildren<QLabel*>())
        dated |= label->text() == u"Действует с 01.03.2026 · проверено 16.12.2026"_s;
    EXPECT_TRUE(dated);

    auto* briefing = child<QWidget>(page, "rule_ot_instr_workplace");
    ASSERT_NE(briefing, nullptr);
    EXPECT_EQ(labelText(briefing, "rulePeriod"), u"6 месяцев"_s);
    EXPECT_EQ(labelText(briefing, "ruleOwnPeriod"), u"по приказу организации: 3 мес."_s);
    EXPECT_EQ(page->findChild<QWidget*>(u"rule_custom"_s) == nullptr, ruleFor(u"custom", clockNow.date()) == nullptr);
}

// The page opens from the help and from the settings, over the shell.
TEST_F(RulesUiTest, PageOpensFromHelpAndSettings) {
    store.completeOnboarding();
    auto* root = show(new LirvaApp(ctx, &window));
    Shell* shell = root->shell();
    ASSERT_NE(shell, nullptr);
    shell->openHelp();
    click(child(shell->top(), "helpRules"));
    EXPECT_NE(qobject_cast<RulesPage*>(shell->top()), nullptr);
    while (shell->back()) {
    }
    shell->select(2);
    click(child(shell->settings(), "rulesOpen"));
    EXPECT_NE(qobject_cast<RulesPage*>(shell->top()), nullptr);
}

// Under the period the sheet names the kind's basis (none for a requirement of one's own), and «Почему такой
// срок?» opens the catalogue at that kind over the sheet, whose edit stays.
TEST_F(RulesUiTest, SheetShowsTheBasisAndOpensTheCatalogueAtTheKind) {
    const auto owner = employee(u"Абрамов"_s);
    auto* host = show(new QWidget(&window));
    BottomSheet* sheet = showItemSheet(host, ctx, owner->id);
    auto* kind = child<QComboBox>(sheet, "kindField");
    auto* basis = child<QLabel>(sheet, "basisLine");
    const auto choose = [&](const QString& id) {
        const int index = kind->findData(id);
        ASSERT_GE(index, 0);
        kind->setCurrentIndex(index);
        emit kind->activated(index);
        QApplication::processEvents();
    };
    EXPECT_EQ(basis->text(), u"Основание: Приказ Минздрава России от 28.01.2021 № 29н"_s);
    EXPECT_TRUE(basis->isVisible());
    choose(u"custom"_s);
    EXPECT_FALSE(basis->isVisible());
    choose(u"psycho"_s);
    EXPECT_TRUE(basis->isVisible());
    EXPECT_TRUE(basis->text().contains(u"№ 342н"_s));
    EXPECT_EQ(child<QComboBox>(sheet, "periodField")->currentText(), u"Бессрочно"_s);

    click(child(sheet, "whyPeriod"));
    auto* rules = window.findChild<BottomSheet*>(u"rulesSheet"_s);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->objectName(), u"rulesSheet"_s);
    auto* card = child<QWidget>(rules, "rule_psycho");
    ASSERT_NE(card, nullptr);
    QApplication::processEvents();
    QScrollArea* scroll = rules->scrollArea();
    const int top = card->mapTo(scroll->widget(), QPoint(0, 0)).y();
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    EXPECT_LE(std::abs(scroll->verticalScrollBar()->value() - (top - 12)), 1);
    click(child(rules, "rulesSheetClose"));
    EXPECT_EQ(openModal<BottomSheet>(), sheet);
    EXPECT_EQ(kind->currentData().toString(), u"psycho"_s);
}

class PsychoNoticeTest : public RulesUiTest {
protected:
    PsychoNoticeTest() {
        store.completeOnboarding();
        const auto dismissed = employee(u"Уволенный Олег"_s);
        Employee gone = *dismissed;
        gone.dismissalDate = DateTime{2026, 3, 1};
        store.updateEmployee(gone);
        addItem(dismissed, u"psycho"_s, DateTime{2023, 1, 10}, 60);
        addItem(employee(u"Разовая Инна"_s), u"psycho"_s, DateTime{2024, 5, 20}, 0);
        const auto driver = employee(u"Водитель Андрей"_s);
        addItem(driver, u"medosmotr"_s, DateTime{2026, 1, 12}, 12);
        kept = {addItem(driver, u"psycho"_s, DateTime{2022, 3, 14}, 60),
                addItem(employee(u"Электрик Борис"_s), u"psycho"_s, DateTime{2024, 9, 2}, 24)};
    }
    Dialog* start() {
        root = show(new LirvaApp(ctx, &window));
        QApplication::processEvents();
        return openModal<Dialog>();
    }
    QStringList people(Dialog* notice) {
        QStringList out;
        for (auto* label : notice->findChildren<QLabel*>(u"psychoPerson"_s))
            out << label->text();
        return out;
    }

    std::vector<ItemPtr> kept;
    LirvaApp* root = nullptr;
};

// The notice names the people at work whose examination still has a period; its one step makes each of them one
// without a period, each change in its history, and Ctrl+Z puts every one back.
TEST_F(PsychoNoticeTest, OneStepMakesThemOneTimeAndUndoPutsThemBack) {
    Dialog* notice = start();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->objectName(), u"psychoNotice"_s);
    EXPECT_EQ(people(notice),
              (QStringList{u"Водитель Андрей — срок 14.03.2027"_s, u"Электрик Борис — срок 02.09.2026"_s}));

    std::vector<size_t> logged;
    for (const ItemPtr& i : kept)
        logged.push_back(store.changesFor(i->id).size());
    click(child(notice, "psychoApply"));
    for (size_t n = 0; n < kept.size(); ++n) {
        EXPECT_EQ(store.item(kept[n]->id)->periodMonths, 0);
        EXPECT_EQ(store.changesFor(kept[n]->id).size(), logged[n] + 1);
    }
    EXPECT_TRUE(periodicPsychoItems(store).empty());

    // Where the closed notice left the focus, as a user's key press would go.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    for (const ItemPtr& i : kept)
        EXPECT_EQ(store.item(i->id)->periodMonths, i->periodMonths);
    EXPECT_EQ(periodicPsychoItems(store).size(), 2u);
}

// «Не сейчас» leaves the requirements and puts the notice off for a month, counted by the store's clock.
TEST_F(PsychoNoticeTest, NotNowWaitsAMonth) {
    Dialog* notice = start();
    ASSERT_NE(notice, nullptr);
    click(child(notice, "psychoLater"));
    for (const ItemPtr& i : kept)
        EXPECT_EQ(store.item(i->id)->periodMonths, i->periodMonths);

    const std::pair<DateTime, bool> days[] = {
        {testNow(), false}, {DateTime{2026, 7, 14, 9, 0}, false}, {DateTime{2026, 7, 15, 9, 0}, true}};
    for (const auto& [day, shown] : days) {
        clockNow = day;
        Dialog* again = offerPsychoNotice(root, ctx);
        EXPECT_EQ(again != nullptr, shown) << qPrintable(formatDate(day));
        if (again)
            again->finish(true);
    }
}

} // namespace
} // namespace tolvik::test
